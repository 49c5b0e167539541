# Makes the status page one document: the style sheet and the scripts that index.html links are
# put inline, and the result is written as a C++ header holding its UTF-8 bytes.
#
#   cmake -DPAGE_DIR=<this folder> -DOUTPUT_HTML=<file> -DOUTPUT_HEADER=<file> -P InlinePage.cmake
cmake_minimum_required(VERSION 3.24)

file(READ "${PAGE_DIR}/index.html" html)

# Inline text must not end its own element early.
function(read_inline file closing out)
    file(READ "${PAGE_DIR}/${file}" content)
    string(TOLOWER "${content}" lower)
    string(FIND "${lower}" "${closing}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} holds \"${closing}\", which would end its inline element")
    endif()
    string(FIND "${lower}" "<!--" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} holds \"<!--\"")
    endif()
    set(${out} "${content}" PARENT_SCOPE)
endfunction()

read_inline(page.css "</style" css)
string(REPLACE "<link rel=\"stylesheet\" href=\"page.css\">" "<style>\n${css}</style>" html "${html}")
foreach(script page-core.js page.js)
    read_inline(${script} "</script" js)
    string(REPLACE "<script src=\"${script}\"></script>" "<script>\n${js}</script>" html "${html}")
endforeach()
foreach(link "href=\"" "src=\"")
    string(FIND "${html}" "${link}" at)
    if(NOT at EQUAL -1)
        message(FATAL_ERROR "index.html links a file that was not put inline (${link})")
    endif()
endforeach()

file(WRITE "${OUTPUT_HTML}" "${html}")
file(READ "${OUTPUT_HTML}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPLACE "0x0a," "0x0a,\n" bytes "${bytes}") # a line of bytes per line of text
file(WRITE "${OUTPUT_HEADER}.new"
    "// Made from src/vantrel/web/page by InlinePage.cmake at build time.\n"
    "#pragma once\n\n"
    "namespace vantrel::statuspage {\n\n"
    "inline constexpr unsigned char document[] = {\n${bytes}\n};\n\n"
    "} // namespace vantrel::statuspage\n")
file(COPY_FILE "${OUTPUT_HEADER}.new" "${OUTPUT_HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT_HEADER}.new")
