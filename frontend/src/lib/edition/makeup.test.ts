import { describe, expect, it } from 'vitest';
import { tables } from '../i18n';
import {
  copySources,
  copyTracks,
  discGroups,
  discLabel,
  fileView,
  firstGroup,
  foldsFiles,
  groupOption,
  newDisc,
  searchableFiles,
} from './makeup';
import type { AudioTrack, Disc, MediaFile, PanelWork, SubtitleTrack, VideoTrack } from './types';

const m = tables.en;
const titleOf = (w: PanelWork) => w.originalTitle;
const disc = (id: string, over: Partial<Disc> = {}): Disc => ({
  id, medium: null, discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [], ...over,
});
const t = (id: string, discId: string | null) => ({ id, discId, mediaFileId: 'f' });
const file = (id: string, over: Partial<MediaFile> = {}): MediaFile => ({
  id, role: 'main', container: null, sizeBytes: null, currentName: null, originalName: null, releaseName: null, cutId: null,
  discId: null, notes: null, hashes: [], locations: [], links: [], workIds: [], ...over,
});
const work = (id: string, over: Partial<PanelWork> = {}): PanelWork => ({
  id, kind: 'movie', parentId: null, number: null, originalTitle: id, year: null, cuts: [], ...over,
});

function edition(audio: (string | null)[], video: (string | null)[] = [], discs = ['d1', 'd2', 'd3']) {
  return {
    discs: discs.map((d) => disc(d)),
    videoTracks: video.map((d, i) => t(`v${i}`, d) as VideoTrack),
    audioTracks: audio.map((d, i) => t(`a${i}`, d) as AudioTrack),
    subtitleTracks: [] as SubtitleTrack[],
  };
}

describe('disc groups', () => {
  it('makes one group per disc and one without disc when a track has none (or a disc that is gone)', () => {
    expect(discGroups(edition(['d1', 'gone'], ['d2'])).map((g) => [g.number, g.video, g.audio])).toEqual([
      [1, 0, 1], [2, 1, 0], [3, 0, 0], [0, 0, 1],
    ]);
    expect(discGroups(edition([], [], [])).length).toBe(0);
  });

  it.each([
    { audio: ['d3'], video: ['d2'], first: 2 },
    { audio: [null, 'd3'], video: [], first: 3 },
    { audio: [], video: [], first: 1 },
  ])('opens on disc $first', ({ audio, video, first }) => {
    expect(firstGroup(discGroups(edition(audio, video)))?.number).toBe(first);
  });

  it.each([
    { discs: [disc('a', { medium: 'Blu-ray', label: 'Film' })], id: 'a', text: 'Disc 1 · Blu-ray' },
    { discs: [disc('x'), disc('a', { label: 'Bonus' })], id: 'a', text: 'Disc 2 · Bonus' },
    { discs: [disc('a')], id: 'a', text: 'Disc 1' },
    { discs: [disc('a')], id: 'b', text: 'No disc' },
    { discs: [disc('a')], id: null, text: 'No disc' },
  ])('labels $id as "$text"', ({ discs, id, text }) => expect(discLabel(discs, id, m)).toBe(text));
});

describe('copying tracks between discs', () => {
  const groups = discGroups(edition(['d1', 'd2', 'd3', null]));
  it.each([
    { chosen: 3, offered: [1, 2] },
    { chosen: 2, offered: [1] },
    { chosen: 1, offered: [] },
    { chosen: 0, offered: [1, 3] },
  ])('disc $chosen offers $offered', ({ chosen, offered }) => {
    expect(copySources(groups, groups.find((g) => g.number === chosen)).map((g) => g.number)).toEqual(offered);
  });

  it('skips discs without audio or subtitles', () => {
    const g = discGroups(edition(['d2'], ['d1']));
    expect(copySources(g, g[2]).map((x) => x.number)).toEqual([2]);
  });

  it('appends a copy each time, on the chosen disc, with new identifiers and no file', () => {
    const e = { audioTracks: [t('a', 'd1') as AudioTrack], subtitleTracks: [t('s', 'd1') as SubtitleTrack, t('z', 'd2') as SubtitleTrack] };
    copyTracks(e, 'd1', 'd2');
    copyTracks(e, 'd1', 'd2');
    expect(e.audioTracks.map((x) => x.discId)).toEqual(['d1', 'd2', 'd2']);
    expect(e.subtitleTracks.map((x) => x.discId)).toEqual(['d1', 'd2', 'd2', 'd2']);
    expect(new Set(e.audioTracks.map((x) => x.id)).size).toBe(3);
    expect(e.audioTracks.slice(1).every((x) => x.mediaFileId === null)).toBe(true);
  });
});

describe('new discs', () => {
  it.each([
    { medium: ' Blu-ray ', discs: 0, expected: 'Blu-ray' },
    { medium: 'Blu-ray', discs: 1, expected: null },
    { medium: '  ', discs: 0, expected: null },
  ])('medium "$medium" with $discs discs gives $expected', ({ medium, discs, expected }) => {
    expect(newDisc({ medium, discs: Array.from({ length: discs }, (_, i) => disc(`d${i}`)) }).medium).toBe(expected);
  });
});

describe('the files tab', () => {
  const series = work('s', { kind: 'series', originalTitle: 'Dark' });
  const s1 = work('s1', { kind: 'season', parentId: 's', number: 1, originalTitle: 'Season 1' });
  const s2 = work('s2', { kind: 'season', parentId: 's', number: 2, originalTitle: 'Season 2' });
  const ep = (id: string, season: string, n: number) => work(id, { kind: 'episode', parentId: season, number: n, originalTitle: `Ep ${n}` });
  const eps = [ep('e11', 's1', 1), ep('e12', 's1', 2), ep('e21', 's2', 1), ep('e22', 's2', 2)];
  const works = new Map([series, s1, s2, ...eps].map((w) => [w.id, w]));
  const files = [
    file('f1', { currentName: 'Dark S02E01.mkv', workIds: ['e21'] }),
    file('f2', { currentName: 'Dark S01E01.mkv', workIds: ['e11'] }),
    file('f3', { currentName: 'Making of.mkv' }),
    file('f4', { currentName: 'Dark S01E02.mkv', workIds: ['e12'] }),
    file('f5', { currentName: 'Élégie.mkv', container: 'Matroska' }),
    file('f6', { currentName: 'Dark S02E02.mkv', workIds: ['s2'] }),
    file('f7', { currentName: 'x.mkv', locations: [{ id: 'l', volume: 'NAS Séries', path: '/a/b.mkv' }] }),
    file('f8', { currentName: 'Dark S01 bonus.mkv', workIds: ['s1'] }),
    file('f9', { currentName: 'Trailer.mkv' }),
  ];
  const searchable = searchableFiles(files, works, titleOf);

  it('folds above eight files', () => {
    expect([8, 9].map(foldsFiles)).toEqual([false, true]);
  });

  it('groups by season, in season order, the files without one last', () => {
    const view = fileView(searchable, works, '', null);
    expect(view.groups.map((g) => groupOption(g, m))).toEqual(['Season 1 (3)', 'Season 2 (2)', 'Other files (4)']);
    expect(fileView(searchable, works, '', view.groups[1]?.key ?? null).shown).toEqual(new Set(['f1', 'f6']));
  });

  it('groups by folder when no file has a season, and not at all for one group', () => {
    const plain = [
      file('a', { locations: [{ id: '1', volume: null, path: 'D:\\Films\\a.mkv' }] }),
      file('b', { locations: [{ id: '2', volume: null, path: '' }, { id: '3', volume: null, path: '/srv/b.mkv' }] }),
      file('c'),
    ];
    const groups = fileView(searchableFiles(plain, works, titleOf), works, '', null).groups;
    expect(groups.map((g) => groupOption(g, m))).toEqual(['D:\\Films (1)', '/srv (1)', 'Other files (1)']);
    expect(fileView(searchableFiles([plain[0] as MediaFile], works, titleOf), works, '', null).groups).toEqual([]);
  });

  it.each([
    { search: 'elegie', shown: ['f5'] },
    { search: 'MATROSKA élé', shown: ['f5'] },
    { search: 'dark s01', shown: ['f2', 'f4', 'f8'] },
    { search: 'dark trailer', shown: [] },
    { search: 'series', shown: ['f7'] },
    { search: 's2 e1', shown: ['f1'] },
    { search: '   ', shown: files.map((f) => f.id) },
  ])('"$search" shows $shown', ({ search, shown }) => {
    expect([...fileView(searchable, works, search, null).shown]).toEqual(shown);
  });
});
