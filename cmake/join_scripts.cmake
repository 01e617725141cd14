# Joins plain scripts into one file, in the order given:
#   cmake -DOUT=<file> -DPARTS=<a.js;b.js;…> -P join_scripts.cmake
# Each part is taken as it is; a line break separates them.
set(joined "")
foreach(part IN LISTS PARTS)
  file(READ "${part}" text)
  string(APPEND joined "${text}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${joined}")
file(RENAME "${OUT}.tmp" "${OUT}")
