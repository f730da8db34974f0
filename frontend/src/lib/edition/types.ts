// The edition records of the `work_details` answer, as the core writes them.
import type { ArtworkRole } from '../types';

export interface ExternalLink {
  provider: string;
  value: string;
  label: string | null;
}

export interface EditionItem {
  id: string;
  workId: string;
  cutId: string | null;
}

export interface Disc {
  id: string;
  medium: string | null;
  discType: string | null;
  region: string | null;
  label: string | null;
  notes: string | null;
  workIds: string[];
  cutIds: string[];
}

export interface FileHash {
  algorithm: string;
  value: string;
}

export interface FileLocation {
  id: string;
  volume: string | null;
  path: string;
  lastSeenAt?: number | null;
}

export interface SourceLink {
  id: string;
  url: string;
  label: string | null;
}

export interface MediaFile {
  id: string;
  role: string;
  container: string | null;
  sizeBytes: number | null;
  currentName: string | null;
  originalName: string | null;
  releaseName: string | null;
  cutId: string | null;
  discId: string | null;
  notes: string | null;
  hashes: FileHash[];
  locations: FileLocation[];
  links: SourceLink[];
  workIds: string[];
}

interface TrackPlace {
  id: string;
  discId: string | null;
  mediaFileId: string | null;
}

export interface VideoTrack extends TrackPlace {
  codec: string | null;
  resolution: string | null;
  width: number | null;
  height: number | null;
  frameRate: string | null;
  bitDepth: number | null;
  hdr10: boolean;
  hdr10Plus: boolean;
  dolbyVision: boolean;
  hlg: boolean;
  is3d: boolean;
  format3d: string | null;
  dvProfile: string | null;
  aspectRatio: string | null;
  bitrateKbps: number | null;
  notes: string | null;
}

export interface AudioTrack extends TrackPlace {
  languageCode: string | null;
  languageVariant: string | null;
  codec: string | null;
  channels: string | null;
  objectFormat: string | null;
  bitrateKbps: number | null;
  isCommentary: boolean;
  isAudioDescription: boolean;
  comment: string | null;
}

export interface SubtitleTrack extends TrackPlace {
  languageCode: string | null;
  languageVariant: string | null;
  format: string | null;
  isForced: boolean;
  isSdh: boolean;
  isCommentary: boolean;
  comment: string | null;
}

export interface Edition {
  id: string;
  label: string | null;
  medium: string;
  nature: string;
  form: string | null;
  ownership: string;
  lentTo: string | null;
  lentOn: string | null;
  publisher: string | null;
  country: string | null;
  releaseDate: string | null;
  eanUpc: string | null;
  derivedFromId: string | null;
  bonusText: string | null;
  notes: string | null;
  purchaseDate: string | null;
  purchasePriceCents: number | null;
  currency: string | null;
  store: string | null;
  packaging: string | null;
  slipcover: boolean;
  copyNumber: string | null;
  condition: string | null;
  location: string | null;
  onShelf: boolean;
  items: EditionItem[];
  discs: Disc[];
  files: MediaFile[];
  videoTracks: VideoTrack[];
  audioTracks: AudioTrack[];
  subtitleTracks: SubtitleTrack[];
  tagIds: string[];
  externalIds: ExternalLink[];
  createdAt: number;
  updatedAt: number;
}

export interface Cut {
  id: string;
  name: string;
  runtimeMin?: number | null;
  notes?: string | null;
}

/** The members of a work the edition panel reads; the rest stay open. */
export interface PanelWork {
  id: string;
  kind: string;
  parentId: string | null;
  number: number | null;
  originalTitle: string;
  year: number | null;
  cuts: Cut[];
  [member: string]: unknown;
}

export interface Mat {
  width: number;
  color: string | null;
}

export interface Artwork {
  id: string;
  owner: { work: string } | { edition: string };
  role: ArtworkRole;
  image: { sha256: string; ext: string; width: number; height: number };
  originalName: string | null;
  crop: { x: number; y: number; width: number; height: number } | null;
  mat: Mat | null;
  isPrimary: boolean;
  [member: string]: unknown;
}

export interface WorkDetails {
  work: PanelWork;
  children: PanelWork[];
  editions: Edition[];
  others: PanelWork[];
  artworks: Artwork[];
}
