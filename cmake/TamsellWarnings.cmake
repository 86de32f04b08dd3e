# Warnings for our own targets; errors in CI (CI=true) or when asked for.
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  set(_tamsell_werror_default ON)
else()
  set(_tamsell_werror_default OFF)
endif()
option(TAMSELL_WERROR "Treat compiler warnings as errors" ${_tamsell_werror_default})

function(tamsell_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion)
  if(TAMSELL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
