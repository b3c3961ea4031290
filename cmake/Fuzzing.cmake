# Coverage-guided fuzzing with libFuzzer: configure with clang and -DORVEL_FUZZ=ON (scripts/fuzz.sh
# does), which instruments the whole build for coverage and the sanitizers. Each harness is an
# executable in bin/ with its seed corpus in corpus/<name>/ beside its source.
option(ORVEL_FUZZ "build the libFuzzer harnesses (clang only)" OFF)
if(ORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVEL_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# orvel_add_fuzzer(NAME SOURCE LIBRARY...): a harness and its place in the `fuzzers` target.
function(orvel_add_fuzzer name source)
  if(NOT ORVEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
endfunction()
