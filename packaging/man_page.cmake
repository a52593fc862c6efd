# Writes the manual page of the executable around its own help text:
#   cmake -DQUENLAR=<executable> -DTEMPLATE=<quenlar.1.in> -DVERSION=<x.y.z> -DOUT=<quenlar.1> -P man_page.cmake
execute_process(COMMAND "${QUENLAR}" --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed OR help STREQUAL "")
  message(FATAL_ERROR "${QUENLAR} --help failed: ${failed}")
endif()
# The help text ends its lines with CR LF; roff wants LF, its escape character doubled, minus
# signs that stay minus signs, and no line that it could read as a request.
string(REPLACE "\r\n" "\n" help "${help}")
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX REPLACE "\n+$" "" HELP_TEXT "${help}")
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
