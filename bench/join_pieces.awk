# The benchmark's peer of quilta's join: the pieces joined by hand, as a user
# would script it, for a plain uudecode to read from a pipe:
#
#   awk -f bench/join_pieces.awk PART.* | uudecode
#
# It passes the first begin line, then every line that looks like a uu data
# line, in the order of the files, up to and with the end line. Headers,
# part marks and signatures hold lower-case letters, which no uu line does;
# the signature separator "-- " alone is made of uu characters, so it is
# named. Lines keep their CR, if they have one: uudecode reads past it.
/^begin [0-7]+ / { print; body = 1; next }
!body { next }
/^end\r?$/ { print; exit }
/^-- \r?$/ { next }
/^[ -`]+\r?$/ { print }
