# One interface target carries the language level, warnings and Qt's safety defines
# for every target of the project.
add_library(trellion_options INTERFACE)
target_compile_features(trellion_options INTERFACE cxx_std_20)
target_compile_options(trellion_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
    -Wformat=2 -Wimplicit-fallthrough)
if(TRELLION_WERROR)
    target_compile_options(trellion_options INTERFACE -Werror)
endif()
target_compile_definitions(trellion_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)

set(TRELLION_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan + UBSan) or 'thread' (TSan)")
if(TRELLION_SANITIZE STREQUAL "address")
    target_compile_options(trellion_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(trellion_options INTERFACE -fsanitize=address,undefined)
elseif(TRELLION_SANITIZE STREQUAL "thread")
    target_compile_options(trellion_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(trellion_options INTERFACE -fsanitize=thread)
elseif(NOT TRELLION_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TRELLION_SANITIZE must be empty, 'address' or 'thread'")
endif()
