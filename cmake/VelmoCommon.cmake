# Compile settings shared by every target of the project.
add_library(velmo_settings INTERFACE)
target_compile_features(velmo_settings INTERFACE cxx_std_20)
target_compile_options(velmo_settings INTERFACE
    -Wall -Wextra -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(velmo_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_KEYWORDS
    VELMO_VERSION="${PROJECT_VERSION}")
if(VELMO_WERROR)
    target_compile_options(velmo_settings INTERFACE -Werror)
    target_compile_definitions(velmo_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()
if(VELMO_SANITIZE)
    target_compile_options(velmo_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(velmo_settings INTERFACE -fsanitize=address,undefined)
endif()
if(VELMO_TSAN)
    target_compile_options(velmo_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(velmo_settings INTERFACE -fsanitize=thread)
endif()
