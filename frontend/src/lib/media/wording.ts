// The review dialog's texts, built from the analysis and the message table of the interface.
import type { Messages } from '../i18n';
import type { AudioTrack, DiscTitle, MediaAnalysis, SubtitleTrack, TitleCandidate, VideoTrack } from './types';

export type MediaTexts = Messages['mediaAnalysis'];

export interface Formatters {
  bytes: (bytes: number | null | undefined) => string | null;
  runtime: (minutes: number | null | undefined) => string | null;
}

const present = (parts: readonly (string | null | undefined | false)[]) =>
  parts.filter((p): p is string => typeof p === 'string' && p !== '');

// The title choice was automatic when there is no candidate or the first one is the chosen one.
export function chosenAutomatically(title: DiscTitle): boolean {
  return title.candidates.length === 0 || title.candidates[0]?.playlist === title.playlist;
}

export function titleName(title: { playlist: string }, dvd: boolean, t: MediaTexts): string {
  return dvd ? t.dvdTitleName(title.playlist) : title.playlist;
}

export function titleChoiceText(title: DiscTitle, t: MediaTexts): string {
  if (!chosenAutomatically(title)) return t.chosenTitle(titleName(title, title.dvd, t));
  return title.dvd ? t.autoDvd(title.playlist, title.playlists) : t.autoBluray(title.playlist, title.playlists);
}

export function candidateLabel(c: TitleCandidate, dvd: boolean, t: MediaTexts, f: Formatters): string {
  const count = c.tracks !== null ? t.tracks(c.tracks) : t.chapters(c.chapters);
  return present([titleName(c, dvd, t), f.runtime(Math.round(c.seconds / 60)), f.bytes(c.sizeBytes), count, c.stereo && t.stereo]).join(
    ' · ',
  );
}

export function regionText(region: string | null, t: MediaTexts): string | null {
  if (region === null || region === '') return null;
  return region === '0' ? t.allRegions : t.region(region);
}

// The first lines of a result: where it goes, then its facts joined by " · ".
export function placementText(result: MediaAnalysis, inEdition: boolean, episodeLabel: string | null, t: MediaTexts): string {
  const known = inEdition ? t.alreadyInEdition : t.newFile;
  if (result.disc) return result.disc.image ? `${known} ${t.tracksOnDisc}` : t.physicalDisc;
  return episodeLabel ? `${known} ${t.episode(episodeLabel)}` : known;
}

export function factsText(result: MediaAnalysis, t: MediaTexts, f: Formatters): string {
  const a = result.analysis;
  if (result.disc) {
    const d = result.disc;
    return present([
      d.image && a.container,
      d.medium,
      d.discType && t.estimated(d.discType),
      regionText(d.region, t),
      f.bytes(a.sizeBytes),
      f.runtime(a.runtimeMin),
    ]).join(' · ');
  }
  return present([a.container, f.bytes(a.sizeBytes), f.runtime(a.runtimeMin), a.releaseName]).join(' · ');
}

export function videoLine(v: VideoTrack, t: MediaTexts): string {
  return present([
    v.codec,
    v.resolution,
    v.hdr10 && 'HDR10',
    v.hdr10Plus && 'HDR10+',
    v.dolbyVision && (v.dvProfile !== null ? `Dolby Vision ${v.dvProfile}` : 'Dolby Vision'),
    v.hlg && 'HLG',
    v.is3d && (v.format3d ? `${t.stereo} ${v.format3d}` : t.stereo),
    v.frameRate && `${v.frameRate} fps`,
    v.bitDepth !== null && `${v.bitDepth} bit`,
    v.aspectRatio,
  ]).join(' · ');
}

export function audioLine(a: AudioTrack, languageName: (code: string) => string, variantLabel: (code: string) => string | null, t: MediaTexts): string {
  return present([
    a.languageCode && languageName(a.languageCode),
    a.languageVariant && variantLabel(a.languageVariant),
    a.codec,
    a.channels,
    a.objectFormat,
    a.isCommentary && t.commentary,
    a.isAudioDescription && t.audioDescription,
  ]).join(' · ');
}

export function subtitleChip(s: SubtitleTrack, languageName: (code: string) => string, t: MediaTexts): string {
  return present([
    s.languageCode ? languageName(s.languageCode) : t.unknownLanguage,
    s.isForced && t.forced,
    s.isSdh && t.sdh,
    s.isCommentary && t.commentary,
  ]).join(' · ');
}

export function noteText(note: string, t: MediaTexts): string {
  return t.notes[note] ?? note;
}
