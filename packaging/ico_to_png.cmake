# Writes each image of an icon file as a PNG of the hicolor theme:
#   cmake -DICO=<icon.ico> -DNAME=<icon name> -DOUT_DIR=<folder> -P ico_to_png.cmake
# gives <folder>/<W>x<H>/apps/<name>.png for every image. The images must be stored as PNG inside
# the icon file (as ours are); CMake cannot write bytes, so dd copies each one out.
macro(read_le offset bytes var)  # little-endian unsigned integer of the file at offset
  file(READ "${ICO}" _hex HEX OFFSET ${offset} LIMIT ${bytes})
  set(${var} 0)
  math(EXPR _last "${bytes} - 1")
  foreach(_i RANGE ${_last} 0 -1)
    math(EXPR _at "${_i} * 2")
    string(SUBSTRING "${_hex}" ${_at} 2 _byte)
    math(EXPR ${var} "(${${var}} << 8) + 0x${_byte}")
  endforeach()
endmacro()

read_le(0 2 reserved)
read_le(2 2 type)
read_le(4 2 count)
if(NOT reserved EQUAL 0 OR NOT type EQUAL 1 OR count EQUAL 0)
  message(FATAL_ERROR "${ICO}: not an icon file")
endif()
file(REMOVE_RECURSE "${OUT_DIR}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  math(EXPR entry "6 + 16 * ${i}")
  math(EXPR size_at "${entry} + 8")
  math(EXPR offset_at "${entry} + 12")
  read_le(${size_at} 4 size)
  read_le(${offset_at} 4 offset)
  file(READ "${ICO}" signature HEX OFFSET ${offset} LIMIT 8)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${ICO}: image ${i} is not stored as PNG")
  endif()
  # The size from the PNG header (width and height at 16 and 20, big-endian), not the directory,
  # which writes 256 as 0.
  math(EXPR ihdr "${offset} + 16")
  file(READ "${ICO}" dims HEX OFFSET ${ihdr} LIMIT 8)
  string(SUBSTRING "${dims}" 0 8 w)
  string(SUBSTRING "${dims}" 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  set(dir "${OUT_DIR}/${w}x${h}/apps")
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND dd "if=${ICO}" "of=${dir}/${NAME}.png" bs=1 skip=${offset} count=${size}
                  status=none RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not write ${dir}/${NAME}.png")
  endif()
endforeach()
