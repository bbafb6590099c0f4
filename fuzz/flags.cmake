# Flags of the fuzzing build: every layer instrumented for libFuzzer's coverage and checked by
# AddressSanitizer and UBSan (any undefined behaviour stops the run). Only clang can do this.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzzing build needs clang (CMAKE_CXX_COMPILER=clang++-16)")
endif()
# Clang 16 implements what libstdc++ 12's <expected> needs but still announces the C++20 concepts
# of before conditionally trivial special members, so the header would hide std::expected.
add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
