# Sanitizer builds, each in a folder of its own (scripts/sanitize, scripts/fuzz):
#   address  AddressSanitizer and UndefinedBehaviorSanitizer; any finding ends the run
#   thread   ThreadSanitizer
#   fuzz     libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer (clang)
set(TRELLIS_SANITIZE "" CACHE STRING "Sanitizer build: address, thread, fuzz or empty")
set_property(CACHE TRELLIS_SANITIZE PROPERTY STRINGS "" address thread fuzz)

if(TRELLIS_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(TRELLIS_SANITIZE STREQUAL "thread")
    # Boost.Asio's fences, inlined into our serial code, are not modelled by the
    # sanitizer; GCC says so for each of them.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
    add_link_options(-fsanitize=thread)
elseif(TRELLIS_SANITIZE STREQUAL "fuzz")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "Fuzz builds need clang: configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(NOT TRELLIS_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TRELLIS_SANITIZE must be address, thread, fuzz or empty")
endif()
