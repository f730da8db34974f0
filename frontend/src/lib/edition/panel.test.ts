import { describe, expect, it } from 'vitest';
import { tables } from '../i18n';
import { folderOf, groupFiles, groupName, matches, panelFiles, searchWords } from './files';
import { contents, defaultRow, discLayout, discRows, panelWorks, trackBadges } from './panel';
import type { AudioTrack, Edition, MediaFile, PanelWork, VideoTrack, WorkDetails } from './types';

const m = tables.en;
const titleOf = (w: PanelWork) => w.originalTitle;

function work(id: string, over: Partial<PanelWork> = {}): PanelWork {
  return { id, kind: 'movie', parentId: null, number: null, originalTitle: id, year: null, cuts: [], ...over };
}

function edition(over: Partial<Edition> = {}): Edition {
  return {
    id: 'e1', label: null, medium: 'Blu-ray', nature: 'physical', form: null, ownership: 'owned', lentTo: null, lentOn: null,
    publisher: null, country: null, releaseDate: null, eanUpc: null, derivedFromId: null, bonusText: null, notes: null,
    purchaseDate: null, purchasePriceCents: null, currency: null, store: null, packaging: null, slipcover: false,
    copyNumber: null, condition: null, location: null, onShelf: true, items: [], discs: [], files: [], videoTracks: [],
    audioTracks: [], subtitleTracks: [], tagIds: [], externalIds: [], createdAt: 0, updatedAt: 0, ...over,
  };
}

const video = (id: string, discId: string | null, over: Partial<VideoTrack> = {}): VideoTrack => ({
  id, discId, mediaFileId: null, codec: null, resolution: null, width: null, height: null, frameRate: null, bitDepth: null,
  hdr10: false, hdr10Plus: false, dolbyVision: false, hlg: false, is3d: false, format3d: null, dvProfile: null,
  aspectRatio: null, bitrateKbps: null, notes: null, ...over,
});
const audio = (id: string, discId: string | null, over: Partial<AudioTrack> = {}): AudioTrack => ({
  id, discId, mediaFileId: null, languageCode: null, languageVariant: null, codec: null, channels: null,
  objectFormat: null, bitrateKbps: null, isCommentary: false, isAudioDescription: false, comment: null, ...over,
});
const disc = (id: string) => ({ id, medium: null, discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [] });

describe('disc rows and tabs', () => {
  it.each([
    { name: 'only discless tracks', discs: [], tracks: [null, null], rows: [0], listed: [], tabs: false, chosen: 0 },
    { name: 'two discs with tracks', discs: ['d1', 'd2'], tracks: ['d1', 'd2'], rows: [1, 2], listed: [1, 2], tabs: true, chosen: 1 },
    { name: 'two discs and a discless track', discs: ['d1', 'd2'], tracks: ['d1', 'd2', null], rows: [1, 2, 0], listed: [1, 2, 0], tabs: true, chosen: 1 },
    { name: 'one disc with tracks, one without', discs: ['d1', 'd2'], tracks: ['d1'], rows: [1, 2], listed: [1, 2], tabs: false, chosen: 1 },
    { name: 'one disc and discless tracks', discs: ['d1'], tracks: ['d1', null], rows: [1, 0], listed: [1, 0], tabs: true, chosen: 1 },
    { name: 'a track on a disc the edition lacks', discs: ['d1'], tracks: ['gone'], rows: [1, 0], listed: [1], tabs: false, chosen: 0 },
    { name: 'discs without tracks', discs: ['d1', 'd2'], tracks: [], rows: [1, 2], listed: [1, 2], tabs: false, chosen: 1 },
  ])('$name', ({ discs, tracks, rows, listed, tabs, chosen }) => {
    const e = edition({ discs: discs.map(disc), audioTracks: tracks.map((d, i) => audio(`a${i}`, d)) });
    const all = discRows(e);
    expect(all.map((r) => r.number)).toEqual(rows);
    const layout = discLayout(all);
    expect(layout.listed.map((r) => r.number)).toEqual(listed);
    expect(layout.tabs).toBe(tabs);
    expect(defaultRow(all)).toBe(chosen);
  });

  it('chooses the first row with video over an earlier row with audio only', () => {
    const e = edition({ discs: [disc('d1'), disc('d2')], audioTracks: [audio('a', 'd1')], videoTracks: [video('v', 'd2')] });
    expect(defaultRow(discRows(e))).toBe(2);
  });

  it('badges a disc by its video track and each object format once', () => {
    const badges = trackBadges(
      video('v', 'd1', { resolution: '2160p', hdr10: true, dolbyVision: true, is3d: true }),
      [audio('a', 'd1', { objectFormat: 'Dolby Atmos' }), audio('b', 'd1', { objectFormat: 'Dolby Atmos' }), audio('c', 'd1', { objectFormat: 'DTS:X' })],
      m,
    );
    expect(badges).toEqual([
      { text: '2160p', strong: false },
      { text: 'Dolby Vision', strong: true },
      { text: 'HDR10', strong: false },
      { text: '3D', strong: false },
      { text: 'Dolby Atmos', strong: true },
      { text: 'DTS:X', strong: true },
    ]);
  });
});

describe('contents', () => {
  const page = work('heat', { year: 1995, cuts: [{ id: 'dc', name: 'Director’s cut' }] });
  const details = (over: Partial<WorkDetails> = {}): WorkDetails => ({ work: page, children: [], editions: [], others: [], artworks: [], ...over });
  const item = (workId: string, cutId: string | null = null) => ({ id: `${workId}-${cutId}`, workId, cutId });

  it('lists a box set’s works once each, linking all but the page’s own', () => {
    const others = [work('ronin', { year: 1998 }), work('show', { kind: 'series' }), work('s1', { kind: 'season', parentId: 'show', number: 1, originalTitle: 'Season One' }), work('ep', { kind: 'episode', parentId: 's1', number: 2, originalTitle: 'Pilot' })];
    const e = edition({ items: [item('heat'), item('heat', 'dc'), item('ronin'), item('ep')] });
    const c = contents(e, details({ others }), titleOf);
    expect(c.boxSet?.count).toBe(3);
    expect(c.boxSet?.works.map((w) => [w.title, w.link, w.versions])).toEqual([
      ['heat (1995)', null, ['Director’s cut']],
      ['ronin (1998)', 'ronin', []],
      ['show — Season One — Pilot', 'show', []],
    ]);
  });

  it('names the versions of a single work, else its held children', () => {
    expect(contents(edition({ items: [item('heat', 'dc')] }), details(), titleOf).line).toEqual({ heading: 'version', text: 'Director’s cut' });
    expect(contents(edition({ items: [item('heat')] }), details(), titleOf).line).toBeNull();
    const series = work('show', { kind: 'series' });
    const children = [work('s1', { kind: 'season', parentId: 'show', number: 1, originalTitle: 'Season 1' }), work('s2', { kind: 'season', parentId: 'show', number: 2, originalTitle: 'Season 2' })];
    const c = contents(edition({ items: [item('s2'), item('s1')] }), details({ work: series, children }), titleOf);
    expect(c.line).toEqual({ heading: 'contains', text: 'Season 1, Season 2' });
  });
});

describe('file groups and search', () => {
  const file = (id: string, over: Partial<MediaFile> = {}): MediaFile => ({
    id, role: 'main', container: null, sizeBytes: null, currentName: null, originalName: null, releaseName: null,
    cutId: null, discId: null, notes: null, hashes: [], locations: [], links: [], workIds: [], ...over,
  });
  const at = (volume: string | null, path: string) => ({ id: `${volume}${path}`, volume, path });
  const works = panelWorks({
    work: work('show', { kind: 'series' }),
    children: [
      work('s2', { kind: 'season', parentId: 'show', number: 2 }),
      work('s1', { kind: 'season', parentId: 'show', number: 1 }),
      work('e21', { kind: 'episode', parentId: 's2', number: 1, originalTitle: 'Élan' }),
      work('e11', { kind: 'episode', parentId: 's1', number: 1 }),
    ],
    others: [],
  });
  const groups = (files: MediaFile[]) =>
    groupFiles(panelFiles(edition({ files }), works, titleOf, m), works).map((g) => [groupName(g, m), g.files.map((f) => f.name)]);

  it.each([
    {
      name: 'by season in number order, the rest last',
      files: [file('a', { currentName: 'a', workIds: ['e21'] }), file('b', { currentName: 'b' }), file('c', { currentName: 'c', workIds: ['e11'] }), file('d', { currentName: 'd', workIds: ['s2'] })],
      want: [['Season 1', ['c']], ['Season 2', ['a', 'd']], ['Other files', ['b']]],
    },
    {
      name: 'by folder in first-seen order, either separator, the rest last',
      files: [
        file('a', { currentName: 'a', locations: [at('NAS', 'D:\\Films\\a.mkv')] }),
        file('b', { currentName: 'b', locations: [at('NAS', '/srv/x/b.mkv')] }),
        file('c', { locations: [at(null, '')] }),
        file('d', { originalName: 'd.orig', locations: [at(null, ''), at('USB', 'D:\\Films\\d.mkv')] }),
      ],
      want: [['D:\\Films', ['a', 'd.orig']], ['/srv/x', ['b']], ['Other files', ['File 3']]],
    },
  ])('$name', ({ files, want }) => {
    expect(groups(files)).toEqual(want);
  });

  it('splits a location at its last separator only', () => {
    expect([folderOf('a/b\\c.mkv'), folderOf('a\\b/c.mkv'), folderOf('c.mkv'), folderOf('/c.mkv')]).toEqual(['a/b', 'a\\b', null, null]);
  });

  it.each([
    { search: 'nas', want: ['a'] },
    { search: 'ELAN', want: ['a'] },
    { search: 'mkv films', want: ['a'] },
    { search: 'x264', want: ['b'] },
    { search: 'mkv', want: ['a', 'b'] },
    { search: 'nothing', want: [] },
  ])('search "$search"', ({ search, want }) => {
    const files = panelFiles(
      edition({
        files: [
          file('a', { currentName: 'a.mkv', workIds: ['e21'], locations: [at('NAS', 'D:\\Films\\a.mkv')] }),
          file('b', { currentName: 'b.mkv', releaseName: 'B.x264-GRP' }),
        ],
      }),
      works,
      titleOf,
      m,
    );
    const words = searchWords(search);
    expect(files.filter((f) => matches(f, words)).map((f) => f.file.id)).toEqual(want);
  });
});
