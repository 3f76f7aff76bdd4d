# Build-time values of the launcher. They are kept in the executable in a scrambled form
# (each byte mixed with a position-dependent key) and restored in memory when used, so
# that they do not stand in the binary as plain text.
set(LAUNCHER_MANIFEST_URL "http://127.0.0.1:8080/manifest.json" CACHE STRING "Manifest address (http or https)")
set(LAUNCHER_MANIFEST_PUBLIC_KEY "" CACHE STRING "Manifest public key: 128 hexadecimal digits, X||Y of the P-256 point")
set(LAUNCHER_NEWS_URL "http://127.0.0.1:8080/news.json" CACHE STRING "News feed address (http or https)")
set(LAUNCHER_LOGIN_HOST "login.invalid" CACHE STRING "Login server's primary host name")
set(LAUNCHER_LOGIN_HOST_FALLBACK "127.0.0.1" CACHE STRING "Login server's fallback host name")
set(LAUNCHER_LINK_WEBSITE "https://example.com/" CACHE STRING "Address of the 'Web Sitesi' link")
set(LAUNCHER_LINK_DISCORD "https://example.com/discord" CACHE STRING "Address of the 'Discord' link")
set(LAUNCHER_LINK_FORUM "https://example.com/forum" CACHE STRING "Address of the 'Forum' link")

function(scramble_value out_var text salt)
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" hex_len)
  set(bytes "")
  set(i 0)
  set(pos 0)
  while(pos LESS hex_len)
    string(SUBSTRING "${hex}" ${pos} 2 hh)
    math(EXPR b "0x${hh} ^ ((${i} * 167 + ${salt} * 31 + 89) & 255)" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND bytes "${b}, ")
    math(EXPR i "${i} + 1")
    math(EXPR pos "${pos} + 2")
  endwhile()
  if(bytes STREQUAL "")
    set(bytes "0")
  endif()
  set(${out_var} "{ ${i}, ${salt}, { ${bytes}} }" PARENT_SCOPE)
endfunction()

set(LAUNCHER_BUILD_VALUE_NAMES MANIFEST_URL MANIFEST_PUBLIC_KEY NEWS_URL LOGIN_HOST LOGIN_HOST_FALLBACK
    LINK_WEBSITE LINK_DISCORD LINK_FORUM)

# Writes the scrambled table of one launcher build: each value is taken from the variable
# <prefix><NAME> (for example LAUNCHER_MANIFEST_URL), in the order of BuildValue.
function(write_build_values output prefix)
  set(entries "")
  set(salt 1)
  foreach(n IN LISTS LAUNCHER_BUILD_VALUE_NAMES)
    string(LENGTH "${${prefix}${n}}" len)
    if(len GREATER 512)
      message(FATAL_ERROR "${prefix}${n} is longer than 512 bytes")
    endif()
    scramble_value(v "${${prefix}${n}}" ${salt})
    string(APPEND entries "    ${v},\n")
    math(EXPR salt "${salt} + 1")
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT
  "// Generated from the CMake cache by cmake/BuildValues.cmake.\n${entries}")
endfunction()

write_build_values("${CMAKE_BINARY_DIR}/generated/build_values_data.inc" LAUNCHER_)
