# One place for what every target of ours gets: the include root, warnings (as errors by
# default) and, when asked for, the sanitizers.
if(BLUR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The include root: every include names its folder from the top ("app/imaging/gp_image.h"),
# so each target carries the one root to those that link it. One root lets the compiler
# accept any layer's header; scripts/check-includes (a test) refuses a header of a layer
# the including target does not link.
function(blur_target_defaults target)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(BLUR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
