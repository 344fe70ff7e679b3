# cmake -D CHANGES=CHANGELOG.md -D OUTPUT=FILE -D PACKAGE=NAME -D VERSION=X.Y.Z -D MAINTAINER="NAME <ADDRESS>"
#       -P debian_changelog.cmake
# Writes the Debian changelog of PACKAGE from the project's CHANGELOG.md,
# in the form of Keep a Changelog: each "## [VERSION] - YYYY-MM-DD" heading
# becomes an entry, each "- " item (its lines joined) a "  * " item wrapped
# at 74 columns, inline code marks dropped, and the heading's date the
# entry's trailer line (at noon UTC).  "## [Unreleased]"
# and the "### Added", "### Changed" and "### Fixed" groups make no line of
# their own; the items of Unreleased are left out.  The newest entry must
# be VERSION, the version being built.
file(STRINGS "${CHANGES}" lines ENCODING UTF-8)

set(day_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
# The day of the week of a date of the Gregorian calendar (Sakamoto's
# method): 0 for Sunday.
function(day_of_week year month day result)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(${result} ${weekday} PARENT_SCOPE)
endfunction()

string(ASCII 31 held)  # a semicolon while the words of an item are a list
set(text "")
set(item "")
set(trailer "")
# Appends the item gathered so far, wrapped, to text.
macro(flush_item)
  if(NOT item STREQUAL "")
    # A semicolon would separate CMake's list items: held aside as a
    # control character while the words are a list.
    string(REPLACE "`" "" item "${item}")
    string(REPLACE ";" "${held}" item "${item}")
    string(REGEX REPLACE " +" ";" words "${item}")
    set(line "  *")
    foreach(word ${words})
      string(REPLACE "${held}" ";" word "${word}")
      string(LENGTH "${line} ${word}" width)
      if(width GREATER 74)
        string(APPEND text "${line}\n")
        set(line "   ")
      endif()
      string(APPEND line " ${word}")
    endforeach()
    string(APPEND text "${line}\n")
    set(item "")
  endif()
endmacro()
macro(flush_entry)
  flush_item()
  if(NOT trailer STREQUAL "")
    string(APPEND text "\n${trailer}\n\n")
    set(trailer "")
  endif()
endmacro()

set(unreleased FALSE)
foreach(line IN LISTS lines)
  if(line STREQUAL "## [Unreleased]")
    set(unreleased TRUE)
  elseif(line MATCHES "^## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - ([0-9]+)-([0-9]+)-([0-9]+)$")
    set(unreleased FALSE)
    set(version ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    set(month ${CMAKE_MATCH_3})
    set(day ${CMAKE_MATCH_4})
    set(time "12:00")
    if(text STREQUAL "" AND NOT version STREQUAL VERSION)
      message(FATAL_ERROR "${CHANGES}: the newest entry is ${version}, the version built is ${VERSION}")
    endif()
    flush_entry()
    math(EXPR month_number "${month}")
    math(EXPR day_number "${day}")
    day_of_week(${year} ${month_number} ${day_number} weekday)
    list(GET day_names ${weekday} day_name)
    math(EXPR month_index "${month_number} - 1")
    list(GET month_names ${month_index} month_name)
    string(APPEND text "${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(trailer " -- ${MAINTAINER}  ${day_name}, ${day} ${month_name} ${year} ${time}:00 +0000")
  elseif(unreleased)
    # Not in any version yet.
  elseif(line MATCHES "^- (.*)$")
    set(first "${CMAKE_MATCH_1}")
    flush_item()
    set(item "${first}")
  elseif(line MATCHES "^  +(.*)$" AND NOT item STREQUAL "")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^### (Added|Changed|Deprecated|Removed|Fixed|Security)$")
    flush_item()
  elseif(line MATCHES "^##")
    message(FATAL_ERROR "${CHANGES}: a heading that is not \"## [VERSION] - YYYY-MM-DD\", \"## [Unreleased]\" "
                        "or a group such as \"### Fixed\": ${line}")
  endif()
endforeach()
flush_entry()
string(REGEX REPLACE "\n+$" "\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
