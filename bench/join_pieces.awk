# The benchmark's peer of quilta's join: the pieces joined by hand, as a user
# would script it, for a plain uudecode to read from a pipe:
#
#   awk -f bench/join_pieces.awk PART.* | uudecode
#
# It passes the first begin line, then every other line, in the order of the
# files, up to and with the end line, but for the lines no uu data line can
# be: those with lower-case letters (headers, part marks, signatures), empty
# ones and the signature separator. Lines keep their CR, if they have one:
# uudecode reads past it. Matching each line against the uu alphabet instead
# (/^[ -`]+\r?$/) takes mawk twice as long.
/^begin [0-7]+ / { print; body = 1; next }
!body { next }
/^end\r?$/ { print; exit }
/[a-z]/ || /^\r?$/ || /^-- \r?$/ { next }
{ print }
