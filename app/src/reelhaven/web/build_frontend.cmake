# Installs the front end's packages when the lock file changed, then builds it into DIST.
# cmake -DFRONTEND=<frontend dir> -DDIST=<out dir> -DNPM=<npm> -DSTAMP=<stamp file> [-DHARNESS=ON]
#       -P build_frontend.cmake
# HARNESS adds the controls' test page; only builds with tests carry it.
string(SHA256 key "${FRONTEND}")
# Several build folders share one node_modules: one install or build at a time.
file(LOCK "/tmp/reelhaven-frontend-${key}.lock" GUARD PROCESS TIMEOUT 900)
set(lock "${FRONTEND}/package-lock.json")
set(installed "${FRONTEND}/node_modules/.package-lock.json")
set(need_install FALSE)
if(NOT EXISTS "${installed}")
  set(need_install TRUE)
elseif(EXISTS "${lock}" AND "${lock}" IS_NEWER_THAN "${installed}")
  set(need_install TRUE)
endif()
if(need_install)
  if(EXISTS "${lock}")
    set(install_cmd ci)
  else()
    set(install_cmd install)
  endif()
  execute_process(COMMAND "${NPM}" ${install_cmd} --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY "${FRONTEND}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ${install_cmd} failed in ${FRONTEND}")
  endif()
endif()
if(HARNESS)
  set(harness 1)
else()
  set(harness 0)
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env RVH_HARNESS=${harness}
  "${NPM}" run build --silent -- --outDir "${DIST}" --emptyOutDir
  WORKING_DIRECTORY "${FRONTEND}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the front-end build failed")
endif()
file(TOUCH "${STAMP}")
