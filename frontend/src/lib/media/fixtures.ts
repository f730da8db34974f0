// Small records for the media view's tests and its harness page.
import type { EditionMedia, MediaAnalysis, MediaFile, VideoTrack } from './types';

export function video(resolution = '1080p', more: Partial<VideoTrack> = {}): VideoTrack {
  return {
    id: 'v', discId: null, mediaFileId: null, codec: 'AVC', resolution, width: 1920, height: 1080, frameRate: '23.976',
    bitDepth: 8, hdr10: false, hdr10Plus: false, dolbyVision: false, hlg: false, is3d: false, format3d: null,
    dvProfile: null, aspectRatio: '16:9', bitrateKbps: null, notes: null, ...more,
  };
}

export function fileResult(path: string, more: Partial<MediaAnalysis['analysis']> = {}): MediaAnalysis {
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return {
    path, fileName: name, volume: null, disc: null, hashes: [],
    analysis: {
      container: 'MKV', sizeBytes: 1000, runtimeMin: 100, releaseName: null, videoTracks: [video()],
      audioTracks: [{ id: 'a', discId: null, mediaFileId: null, languageCode: 'en', languageVariant: null, codec: 'DTS', channels: '5.1', objectFormat: null, bitrateKbps: null, isCommentary: false, isAudioDescription: false, comment: null }],
      subtitleTracks: [], notes: [], discTitle: null, ...more,
    },
  };
}

export function discResult(path: string, image: boolean, more: Partial<MediaAnalysis['analysis']> = {}): MediaAnalysis {
  const r = fileResult(path, { container: image ? 'ISO' : null, ...more });
  r.disc = { medium: 'DVD', discType: 'DVD-9', contentBytes: 7_000_000_000, label: 'FILM', region: '2', image };
  return r;
}

export function file(id: string, name: string | null, path: string | null = null, more: Partial<MediaFile> = {}): MediaFile {
  return {
    id, role: 'main', container: null, sizeBytes: null, currentName: name, originalName: null, releaseName: null,
    cutId: null, discId: null, notes: null, hashes: [], links: [], workIds: [],
    locations: path ? [{ id: `${id}-l`, volume: null, path, lastSeenAt: 1 }] : [], ...more,
  };
}

export function edition(more: Partial<EditionMedia> = {}): EditionMedia {
  return { medium: null, nature: null, form: null, discs: [], files: [], videoTracks: [], audioTracks: [], subtitleTracks: [], ...more };
}
