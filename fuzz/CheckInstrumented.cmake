# Configures a clang fuzz build of SOURCE_DIR into a folder of its own (no
# compiling) and fails, naming them, when sources outside fuzz/ would be
# compiled without coverage or the sanitizers.
#   cmake -DSOURCE_DIR=<top> -DGENERATOR=<generator> -P CheckInstrumented.cmake
# The folder goes below $TMPDIR (or /tmp): the check also runs as a user who
# may not write into the build folder.
set(flags -fsanitize=fuzzer-no-link -fsanitize=address,undefined)

set(tmp $ENV{TMPDIR})
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 8 suffix)
set(work ${tmp}/kol-fuzz-check.${suffix})

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${work} -G ${GENERATOR} -DCMAKE_C_COMPILER=clang
          -DCMAKE_CXX_COMPILER=clang++ -DKOL_FUZZ=ON -DKOL_BUILD_TESTS=OFF -DKOL_BUILD_BENCH=OFF
          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE ${work})
  message(FATAL_ERROR "the fuzz build does not configure:\n${errors}")
endif()
file(READ ${work}/compile_commands.json commands)
file(REMOVE_RECURSE ${work})

string(JSON count LENGTH "${commands}")
set(checked 0)
set(missing "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  # As text: a checkout's path may hold characters a pattern would read.
  string(FIND "${file}" "${SOURCE_DIR}/fuzz/" at)
  if(at EQUAL 0)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  foreach(flag ${flags})
    string(FIND "${command}" " ${flag} " at)
    if(at EQUAL -1)
      list(APPEND missing "${file} (no ${flag})")
    endif()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source outside fuzz/ in ${work}/compile_commands.json")
endif()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "the fuzz build leaves sources out:\n  ${text}")
endif()
list(JOIN flags " " shown)
message(STATUS "${checked} sources outside fuzz/ are built with ${shown}")
