# Fails when a page no longer shows an example script as it is: each PAIRS
# entry "<page>=<example>" names a page of docs/ that quotes the whole of
# docs/examples/<example> as an indented block (four spaces a line), so that
# what a reader copies from the page is what docs.example.<name> plays.
cmake_policy(SET CMP0007 NEW)
foreach(_pair ${PAIRS})
  string(REPLACE "=" ";" _pair "${_pair}")
  list(GET _pair 0 _page)
  list(GET _pair 1 _example)
  file(READ ${DOCS}/${_page} _text)
  file(READ ${DOCS}/examples/${_example} _script)
  string(REGEX REPLACE "\n$" "" _script "${_script}")
  string(REPLACE "\n" "\n    " _block "    ${_script}")
  string(FIND "${_text}" "${_block}\n" _at)
  if(_at EQUAL -1)
    message(FATAL_ERROR "${_page} does not quote examples/${_example} as it is")
  endif()
endforeach()
