# The one version of tq417: every program's --version, the About box, the Debian package and the
# Windows zip take TQ417_VERSION from here.
#
# A release is a tag vX.Y or vX.Y.Z: built at the tag, the version is X.Y[.Z]. Built N commits
# past it, X.Y[.Z]+gitN.gHASH; uncommitted changes add .dirty. Both sort after the release, as
# dpkg compares versions. With no tag yet, the newest release CHANGELOG.md names stands in for the
# tag (and N counts every commit). A tree from git archive carries the describe text in
# cmake/describe.txt (export-subst); without git or that, the version is the newest release
# of CHANGELOG.md with +unknown.
#
# TQ417_COMMIT (the short commit, or "unknown") and TQ417_SOURCE_DATE_EPOCH (the commit's time,
# for reproducible man pages and changelog dates) come along.

set(tq417_changelog_release "0")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md tq417_releases
     REGEX "^## [0-9]+\\.[0-9]+(\\.[0-9]+)? ")
if(tq417_releases)
  list(GET tq417_releases 0 tq417_newest)
  string(REGEX MATCH "[0-9]+\\.[0-9]+(\\.[0-9]+)?" tq417_changelog_release "${tq417_newest}")
endif()

set(TQ417_COMMIT unknown)
set(TQ417_SOURCE_DATE_EPOCH "")
set(tq417_describe "")
set(tq417_top "")
find_package(Git QUIET)
if(GIT_FOUND)
  # Only this tree's own repository counts, not one that an unpacked archive happens to lie in.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE tq417_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
file(REAL_PATH "${PROJECT_SOURCE_DIR}" tq417_source)
if(tq417_top)
  file(REAL_PATH "${tq417_top}" tq417_top)
endif()
if(tq417_top STREQUAL tq417_source)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --short=7 HEAD
                  OUTPUT_VARIABLE tq417_head OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TQ417_COMMIT ${tq417_head})
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE TQ417_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  # Untracked files make no build different; tracked changes do.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} describe --tags --long
                          --match "v[0-9]*" --dirty
                  OUTPUT_VARIABLE tq417_describe OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT tq417_describe)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-list --count HEAD
                    OUTPUT_VARIABLE tq417_count OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} update-index -q --refresh)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} diff-index --quiet HEAD --
                    RESULT_VARIABLE tq417_dirty_rc)
    set(tq417_describe "v${tq417_changelog_release}-${tq417_count}-g${tq417_head}")
    if(NOT tq417_dirty_rc EQUAL 0)
      string(APPEND tq417_describe "-dirty")
    endif()
  endif()
  # A commit or a checkout changes HEAD or the branch it names, a tag the tags folder: configure
  # again for the version.
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} symbolic-ref -q HEAD
                  OUTPUT_VARIABLE tq417_branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  foreach(ref HEAD packed-refs refs/tags ${tq417_branch})
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --git-path ${ref}
                    OUTPUT_VARIABLE tq417_ref OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(tq417_ref "${tq417_ref}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    if(EXISTS "${tq417_ref}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   "${tq417_ref}")
    endif()
  endforeach()
else()
  file(READ ${CMAKE_CURRENT_LIST_DIR}/describe.txt tq417_archived)
  string(STRIP "${tq417_archived}" tq417_archived)
  if(tq417_archived MATCHES "^v[0-9]")
    set(tq417_describe "${tq417_archived}")
  endif()
endif()

if(tq417_describe MATCHES "^v([0-9]+\\.[0-9]+(\\.[0-9]+)?)(-([0-9]+)-g([0-9a-f]+))?(-dirty)?$")
  set(TQ417_VERSION ${CMAKE_MATCH_1})
  set(tq417_past ${CMAKE_MATCH_4})
  set(tq417_hash ${CMAKE_MATCH_5})
  set(tq417_dirty ${CMAKE_MATCH_6})
  if(tq417_hash)
    set(TQ417_COMMIT ${tq417_hash})
  endif()
  if(tq417_past GREATER 0 OR tq417_dirty)
    string(APPEND TQ417_VERSION "+git${tq417_past}.g${tq417_hash}")
  endif()
  if(tq417_dirty)
    string(APPEND TQ417_VERSION ".dirty")
  endif()
else()
  set(TQ417_VERSION "${tq417_changelog_release}+unknown")
endif()
if(NOT TQ417_SOURCE_DATE_EPOCH)
  string(TIMESTAMP TQ417_SOURCE_DATE_EPOCH "%s" UTC)
endif()
