# Checks the include rules between the library's folders: nothing under
# libsrc/scrs or libsrc/drv_mys includes the core's handle objects
# (core/objects.h), and only the agent's own layers (drv_mys, scrs) include
# its private request header (drv_mys/m-req.h). Lists every offending line
# and fails when there is one.
#   cmake -DROOT=<tree holding libsrc> -P check_includes.cmake
if(NOT ROOT)
  message(FATAL_ERROR "check_includes.cmake: ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(offences "")

# rule(<header> <folders it may not be included from, relative to ROOT>)
function(rule header)
  string(REPLACE "." "\\." pattern "${header}")
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE sources "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h" "${ROOT}/${dir}/*.c"
         "${ROOT}/${dir}/*.y" "${ROOT}/${dir}/*.l")
    foreach(src IN LISTS sources)
      file(STRINGS "${src}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${pattern}[\">]")
      foreach(hit IN LISTS hits)
        file(RELATIVE_PATH rel "${ROOT}" "${src}")
        list(APPEND offences "${rel}: ${hit}")
      endforeach()
    endforeach()
  endforeach()
  set(offences "${offences}" PARENT_SCOPE)
endfunction()

rule(core/objects.h libsrc/scrs libsrc/drv_mys)
rule(drv_mys/m-req.h libsrc/core libsrc/dataxchg libsrc/xa libsrc/util libsrc/platform)

if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "include rules broken:\n  ${text}")
endif()
message(STATUS "include rules kept")
