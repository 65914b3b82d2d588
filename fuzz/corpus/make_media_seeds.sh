#!/usr/bin/env bash
# Remakes the media seeds of the fuzz corpus (small files made by ffmpeg, exiftool and heif-enc).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i testsrc=size=16x16:rate=1 -frames:v 1 s.jpg
exiftool -q -overwrite_original -n -DateTimeOriginal="2023:07:14 18:30:05" -OffsetTimeOriginal="+02:00" -Make=M \
  -GPSLatitude=1 -GPSLongitude=2 -Orientation=6 s.jpg
ff -f lavfi -i testsrc=size=16x16:rate=5 -t 0.4 -c:v mjpeg -metadata date=2005-08-13 tiny.avi
ff -f lavfi -i testsrc=size=16x16:rate=5 -t 0.4 -c:v libx264 -pix_fmt yuv420p -movflags use_metadata_tags \
  -metadata com.apple.quicktime.creationdate=2024-05-01T10:20:30+0200 -metadata location=+48.8577+002.2945/ tiny.mov
heif-enc -q 10 s.jpg -o s.heic >/dev/null
heif-enc -A -q 10 s.jpg -o s.avif >/dev/null
cp s.jpg mv.jpg
exiftool -q -overwrite_original -XMP-GCamera:MicroVideo=1 -XMP-GCamera:MicroVideoOffset="$(stat -c %s tiny.mov)" mv.jpg
cat tiny.mov >> mv.jpg
for f in s.png s.webp; do ff -f lavfi -i testsrc=size=16x16:rate=1 -frames:v 1 "$f"; done
exiftool -q -overwrite_original -n -Make=M -Orientation=3 s.png s.webp
cp s.jpg s.png s.webp s.heic "$here/media_exif_fuzz/"
cp s.heic s.avif "$here/media_iso_bmff_fuzz/"
cp tiny.mov "$here/media_mp4_fuzz/"
cp tiny.avi "$here/media_avi_fuzz/"
cp mv.jpg "$here/media_motion_photo_fuzz/"
