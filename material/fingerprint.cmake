# Writes the fingerprint of the material built in DIR to DIR/material_fingerprint.inc,
# computed as fingerprint.cpp computes it from the files a program reads: the SHA-256
# of a text of four lines, the SHA-256 of question.txt, answer.txt and q45_46.txt in
# hexadecimal, and the 80 letters of the answer key.
foreach(name question.txt answer.txt q45_46.txt)
  file(SHA256 ${DIR}/${name} digest)
  string(APPEND text "${digest}\n")
endforeach()
file(READ ${DIR}/answer_key.inc key)
string(REGEX MATCHALL "'[A-E]'" letters "${key}")
string(REPLACE "'" "" letters "${letters}")
string(REPLACE ";" "" letters "${letters}")
string(APPEND text "${letters}\n")
string(SHA256 fingerprint "${text}")
file(WRITE ${DIR}/material_fingerprint.inc "\"${fingerprint}\"\n")
