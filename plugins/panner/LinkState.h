#pragma once

#include "LinkMessages.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

/** What one panner instance knows of the link: its own source, the source of every linked
    instance (its own included) in order of announcement, the shared overlay (geometry, whether
    it is open, which instance owns it), the host's track colour, and whether broadcasts are held
    back.

    Threading rule: a LinkState belongs to JUCE's message thread. Its functions run there, or on a
    thread that holds the message manager lock (as a host that tears an instance down elsewhere
    does). The link's callbacks, the editor and the processor's timer use it there; hosts,
    automation and the audio thread never do, the processor hands their changes over and applies
    them on the message thread. A call from any other thread is refused: it asserts, reads give
    empty answers and writes change nothing, so no other thread can race the link's data.
    Everything is handed out by value. */
class LinkState
{
public:
    LinkState (const juce::String& ownUuid, double azimuth, double elevation, double width);

    /** Whether the calling thread may use a LinkState now. */
    static bool isCallerAllowed() noexcept;

    const juce::String& getOwnUuid() const noexcept { return ownUuid; } // fixed at construction

    //==============================================================================
    /** This instance's own record. */
    SourceProperties getOwnSource() const;
    /** Sets the own angles, in the own record and in its listed copy. */
    void setOwnPosition (double azimuth, double elevation, double width);
    void setOwnTrackName (const juce::String& name);
    void setOwnTrackColour (const juce::String& colourText);

    //==============================================================================
    /** Every listed record, in order of announcement. */
    std::vector<SourceProperties> getLinkedSources() const;
    std::optional<SourceProperties> findLinkedSource (const juce::String& uuid) const;
    int getNumLinkedSources() const;
    /** A value that holds the number of listed records, for listeners (message thread). */
    juce::Value getNumLinkedSourcesValue() const;

    /** Lists an instance (this one's own record when it is this instance) unless it is listed
        already or the list is full. */
    bool addLinkedSource (const juce::String& uuid);
    bool removeLinkedSource (const juce::String& uuid);
    void forgetLinkedSources();
    /** Copies a record's angles (when it has them), track name and colour into the listed record
        with the same uuid. False when that instance is not listed. */
    bool updateLinkedSource (const SourceProperties& record);
    /** Moves a listed source and gives back its record, to be shared; nothing when not listed. */
    std::optional<SourceProperties> moveLinkedSource (const juce::String& uuid, double azimuth, double elevation);

    //==============================================================================
    /** The overlay's geometry, whether it is open, and its owner. */
    OverlayProperties getOverlay() const;
    void setOverlayPosition (juce::Point<int> position);
    void setOverlaySize (int width, int height);
    void setOverlayOpen (bool open);
    void setOverlayOwner (const juce::String& owner);
    /** Whether this instance owns the overlay. */
    bool ownsOverlay() const;

    juce::Colour getHostTrackColour() const;
    void setHostTrackColour (juce::Colour colour);

    /** While set, nothing is broadcast or relayed. */
    bool areBroadcastsBlocked() const;
    /** Sets the flag and returns what it was. */
    bool setBroadcastsBlocked (bool blocked);

private:
    SourceProperties* findListed (const juce::String& uuid);

    const juce::String ownUuid;
    SourceProperties own;
    std::vector<SourceProperties> listed;
    juce::Value numListed { juce::var (0) };
    OverlayProperties overlay;
    juce::Colour hostTrackColour { 0x00000000 };
    bool broadcastsBlocked = false;

    JUCE_DECLARE_NON_COPYABLE (LinkState)
};
