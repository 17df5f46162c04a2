# One place for the flags every target of ours gets: warnings (as errors by default) and,
# when asked for, the sanitizers.
if(BLUR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(blur_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(BLUR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
