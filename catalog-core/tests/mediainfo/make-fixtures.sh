#!/usr/bin/env bash
# Regenerates the media fixtures of the media analysis tests: small files made with ffmpeg (and
# spumux from dvdauthor for a bitmap subtitle), the JSON reports that Debian's mediainfo writes for
# them, and checksum lists written by md5sum and sha256sum. Only the reports and lists are kept;
# the media are made in a temporary folder and removed. DVD and Blu-ray folders are not made here:
# the tests build them at run time.
#
#   catalog-core/tests/mediainfo/make-fixtures.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/fixtures"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
report() { mediainfo --Output=JSON "$1" > "$out/reports/$1.json"; }

mkdir -p "$out/reports" "$out/checksums"

# Subtitle sources.
printf '1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> 00:00:02,000\nBye\n' > subs.srt
ff -i subs.srt subs.ass

# HEVC Main 10 with HDR10 mastering metadata; E-AC-3 5.1, FLAC commentary; forced ASS, SDH SRT.
ff -f lavfi -i testsrc2=size=1920x1080:rate=24000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 \
   -f lavfi -i sine=frequency=660:sample_rate=48000 -i subs.ass -i subs.srt -t 1 \
   -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s \
   -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le \
   -x265-params "log-level=error:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400" \
   -c:a:0 eac3 -ac:a:0 6 -b:a:0 384k -c:a:1 flac -ac:a:1 2 -c:s:0 ass -c:s:1 srt \
   -metadata:s:a:0 language=fre -metadata:s:a:0 title="Français VFF 5.1" \
   -metadata:s:a:1 language=eng -metadata:s:a:1 title="Commentary with the director" \
   -metadata:s:s:0 language=eng -metadata:s:s:0 title="Forced" -disposition:s:0 forced \
   -metadata:s:s:1 language=fre -metadata:s:s:1 title="Français SDH" -disposition:s:1 default \
   -metadata title="Probe.Sample.2160p.UHD.HEVC-GRP" hevc10-hdr10.mkv
report hevc10-hdr10.mkv

# MPEG-2 interlaced PAL in a transport stream: MP2 and AC-3, DVB subtitles (a bitmap made by spumux).
ff -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 \
   -target pal-dvd -aspect 16:9 -flags +ilme+ildct -top 1 -b:v 2000k dvd.mpg
ff -f lavfi -i "color=c=black@0.0:s=720x576,format=rgba,drawbox=x=100:y=450:w=300:h=40:color=white@1.0:t=fill" \
   -frames:v 1 sub.png
printf '<subpictures><stream><spu start="00:00:00.50" end="00:00:01.50" image="sub.png" force="yes"/></stream></subpictures>\n' > spu.xml
spumux -s 0 spu.xml < dvd.mpg > dvd-sub.mpg 2>/dev/null
ff -i dvd-sub.mpg -f lavfi -i sine=frequency=660:sample_rate=48000 -t 2 -map 0:v -map 1:a -map 0:a -map 0:s \
   -c:v copy -c:a:0 mp2 -b:a:0 192k -c:a:1 copy -c:s dvbsub \
   -metadata:s:a:0 language=ger -metadata:s:a:1 language=eng -metadata:s:s:0 language=fre mpeg2-interlaced.ts
report mpeg2-interlaced.ts

# H.264 1080p in a BDAV stream (192-byte packets) with Blu-ray PCM 5.1 and AC-3.
ff -f lavfi -i testsrc2=size=1920x1080:rate=24000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 \
   -map 0:v -map 1:a -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
   -c:a:0 pcm_bluray -ac:a:0 6 -c:a:1 ac3 -ac:a:1 2 -metadata:s:a:0 language=eng -metadata:s:a:1 language=spa \
   -f mpegts -mpegts_m2ts_mode 1 h264-pcm.m2ts
report h264-pcm.m2ts

# Anamorphic 1440x1080 H.264 with DTS 5.1 and TrueHD, a descriptive audio track.
ff -f lavfi -i testsrc2=size=1440x1080:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 \
   -map 0:v -map 1:a -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -aspect 16:9 \
   -c:a:0 dca -strict -2 -ac:a:0 6 -c:a:1 truehd -strict -2 -ac:a:1 2 \
   -metadata:s:a:0 language=ita -metadata:s:a:1 language=eng -metadata:s:a:1 title="English AD" \
   anamorphic-dts-truehd.mkv
report anamorphic-dts-truehd.mkv

# MPEG-4 Visual with MP3 in AVI.
ff -f lavfi -i testsrc2=size=640x480:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 \
   -c:v mpeg4 -q:v 5 -c:a libmp3lame -b:a 128k mpeg4-mp3.avi
report mpeg4-mp3.avi

# VP9 with Opus and WebVTT in WebM.
ff -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -i subs.srt -t 1 \
   -map 0:v -map 1:a -map 2:s -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 500k -c:a libopus -b:a 64k \
   -c:s webvtt -metadata:s:a:0 language=jpn -metadata:s:a:0 title="Japanese" -metadata:s:s:0 language=por vp9-opus.webm
report vp9-opus.webm

# HEVC Main 10 in MP4 with AAC (hvc1 box), and 16-bit PCM in Matroska.
ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 \
   -c:v libx265 -preset ultrafast -x265-params log-level=error -tag:v hvc1 -pix_fmt yuv420p10le \
   -c:a aac -b:a 96k -metadata:s:a:0 language=jpn -movflags +faststart hevc-aac.mp4
report hevc-aac.mp4
ff -f lavfi -i testsrc2=size=1280x720:rate=50 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -metadata:s:a:0 language=deu h264-pcm.mkv
report h264-pcm.mkv

# Checksum lists of one small file, in the forms of the common tools.
printf 'not really a film\n' > Movie.mkv
md5sum Movie.mkv > "$out/checksums/md5sum.md5"
md5sum -b Movie.mkv > "$out/checksums/md5sum-binary.md5"
md5sum --tag Movie.mkv > "$out/checksums/md5sum-tag.md5"
sha256sum Movie.mkv > "$out/checksums/sha256sum.sha256"
sha256sum -b Movie.mkv > "$out/checksums/sha256sum-binary.sha256"
sha256sum --tag Movie.mkv > "$out/checksums/sha256sum-tag.sha256"
{ md5sum --tag Movie.mkv; sha256sum --tag Movie.mkv; } > "$out/checksums/both-tag.txt"
md5sum Movie.mkv | cut -d' ' -f1 > "$out/checksums/Movie.mkv.md5"
echo "made in $work: $(ls "$out/reports" | wc -l) reports, $(ls "$out/checksums" | wc -l) checksum lists"
