# Runs the client build for the program's embedded front end (cmake -P; see CMakeLists.txt).
# Inputs: REPO, OUT, SERVICE_ORIGIN, TURN_HOST, STAMP.

find_program(NPM npm REQUIRED)

# A fresh checkout has no node_modules yet; install exactly what the lock file names.
if(NOT EXISTS "${REPO}/node_modules/.package-lock.json")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
    WORKING_DIRECTORY "${REPO}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${_rc})")
  endif()
endif()

# The build settings reach the client at build time, like the host's own.
set(ENV{VITE_TAMSELL_SERVICE_ORIGIN} "${SERVICE_ORIGIN}")
set(ENV{VITE_TAMSELL_TURN_HOST} "${TURN_HOST}")
set(ENV{TAMSELL_CLIENT_OUT} "${OUT}")
execute_process(COMMAND "${NPM}" run build
  WORKING_DIRECTORY "${REPO}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed (${_rc})")
endif()

file(TOUCH "${STAMP}")
