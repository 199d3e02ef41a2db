# Warning and sanitiser options shared by every target of the suite.

add_library(vanto_warnings INTERFACE)
target_compile_options(vanto_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)

if(VANTO_SANITIZE)
    message(STATUS "Building with sanitisers: ${VANTO_SANITIZE}")
    add_compile_options(-fsanitize=${VANTO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=${VANTO_SANITIZE})
endif()
