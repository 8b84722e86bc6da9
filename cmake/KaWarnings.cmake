# Warnings every target of ours is built with.
add_library(ka_warnings INTERFACE)
target_compile_options(ka_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${KA_WERROR}>:-Werror>)

# GCC 12 at -O3 reports -Wrestrict inside libstdc++ wherever a literal is put
# before a std::string ("'" + name): its own basic_string::insert, inlined,
# looks to the checker like an overlapping memcpy (GCC bug 105329). The
# warning says nothing about our code there, and those sites are
# many (sources, tests, benchmarks), so it is off for that compiler only.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(ka_warnings INTERFACE -Wno-restrict)
endif()
