# Writes INPUT as a byte array named orb_asset_NAME into OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "#include <cstddef>\n"
  "extern const unsigned char orb_asset_${NAME}[];\n"
  "extern const std::size_t orb_asset_${NAME}_size;\n"
  "const unsigned char orb_asset_${NAME}[] = {\n${bytes}0};\n"
  "const std::size_t orb_asset_${NAME}_size = ${size};\n")
