// The answers of the media analysis commands and the parts of an edition that applying them changes,
// in the JSON forms the core writes.
// The stored records are the edition panel's: one description of what the core writes.
import type { AudioTrack, Disc, FileHash, FileLocation, MediaFile, SubtitleTrack, VideoTrack } from '../edition/types';

export type { AudioTrack, Disc, FileHash, FileLocation, MediaFile, SubtitleTrack, VideoTrack };

export interface TitleCandidate {
  playlist: string;
  seconds: number;
  sizeBytes: number | null;
  tracks: number | null;
  chapters: number;
  stereo: boolean;
}

export interface DiscTitle {
  playlist: string;
  playlists: number;
  dvd: boolean;
  candidates: TitleCandidate[];
}

export type AnalysisNote = 'dolby_vision_deduced' | 'main_title_only' | 'protected_disc';

export interface FileAnalysis {
  container: string | null;
  sizeBytes: number | null;
  runtimeMin: number | null;
  releaseName: string | null;
  videoTracks: VideoTrack[];
  audioTracks: AudioTrack[];
  subtitleTracks: SubtitleTrack[];
  notes: AnalysisNote[];
  discTitle: DiscTitle | null;
}

export interface DiscInfo {
  medium: string;
  discType: string | null;
  contentBytes: number;
  label: string | null;
  region: string | null;
  image: boolean;
}

export interface MediaAnalysis {
  path: string;
  fileName: string;
  volume: string | null;
  analysis: FileAnalysis;
  disc: DiscInfo | null;
  hashes: FileHash[];
}

// The members of an edition the media panel reads and changes; the rest is carried along.
export interface EditionMedia {
  medium: string | null;
  nature: string | null;
  form: string | null;
  discs: Disc[];
  files: MediaFile[];
  videoTracks: VideoTrack[];
  audioTracks: AudioTrack[];
  subtitleTracks: SubtitleTrack[];
}

// The work's seasons with their episodes, for linking files named S01E02.
export interface SeasonEpisodes {
  id: string;
  number: number | null;
  episodes: { id: string; number: number | null }[];
}
