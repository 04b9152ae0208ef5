# cmake -DDIR=<src/page/app> -DOUT=<app.js> -P join_page_script.cmake
# Joins the page's script, written one file per screen, into the one app.js the page loads,
# in the order DIR/parts.txt names them.
file(STRINGS ${DIR}/parts.txt parts)
set(text "")
foreach(part IN LISTS parts)
  file(READ ${DIR}/${part} body)
  string(APPEND text "${body}")
endforeach()
file(WRITE ${OUT}.new "${text}")
file(RENAME ${OUT}.new ${OUT})
