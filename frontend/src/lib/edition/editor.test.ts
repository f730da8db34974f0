import { describe, expect, it } from 'vitest';
import { tables } from '../i18n';
import {
  addVersion,
  applyRules,
  cleanDiscReferences,
  duplicateEdition,
  editorTabs,
  editorTitle,
  episodeRanges,
  itemLabel,
  keepsPageWork,
  newEdition,
  nextVersion,
  openingRecord,
  recordedFingerprints,
  removeItem,
  rootWorks,
  setHeld,
  takeFingerprint,
  workOptions,
  worksSummary,
} from './editor';
import type { AudioTrack, Disc, Edition, MediaFile, PanelWork, SubtitleTrack, VideoTrack } from './types';

const m = tables.en;
const titleOf = (w: PanelWork) => w.originalTitle;

function work(id: string, over: Partial<PanelWork> = {}): PanelWork {
  return { id, kind: 'movie', parentId: null, number: null, originalTitle: id, year: null, cuts: [], ...over };
}
const mapOf = (...list: PanelWork[]) => new Map(list.map((w) => [w.id, w]));
const disc = (id: string, over: Partial<Disc> = {}): Disc => ({
  id, medium: null, discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [], ...over,
});
const file = (id: string, over: Partial<MediaFile> = {}): MediaFile => ({
  id, role: 'main', container: null, sizeBytes: null, currentName: null, originalName: null, releaseName: null, cutId: null,
  discId: null, notes: null, hashes: [], locations: [], links: [], workIds: [], ...over,
});
const track = (id: string, discId: string | null) => ({ id, discId, mediaFileId: 'f1' });

describe('the opening record', () => {
  it('makes a new physical, original, owned edition holding the page work once', () => {
    const e = newEdition('w1');
    expect(e).toMatchObject({ label: null, medium: '', nature: 'physical', form: 'original', ownership: 'owned', onShelf: true, slipcover: false });
    expect(e.items).toEqual([{ id: expect.any(String), workId: 'w1', cutId: null }]);
    expect([e.discs, e.files, e.videoTracks, e.tagIds, e.externalIds].every((l) => l.length === 0)).toBe(true);
  });

  it('duplicates a lent edition as owned, without lending, purchase or files, its tracks following their discs', () => {
    const source: Edition = {
      ...newEdition('w1', 'src'),
      label: 'Steelbook',
      ownership: 'lent',
      lentTo: 'Sam',
      lentOn: '2024',
      purchaseDate: '2023-05',
      purchasePriceCents: 2500,
      store: 'Fnac',
      copyNumber: '12/300',
      condition: 'mint',
      currency: 'EUR',
      discs: [disc('d1'), disc('d2')],
      videoTracks: [track('v1', 'd2') as VideoTrack],
      audioTracks: [track('a1', 'd1') as AudioTrack, track('a2', null) as AudioTrack],
      subtitleTracks: [track('s1', 'd2') as SubtitleTrack],
      files: [file('f1')],
      createdAt: 5,
      updatedAt: 6,
    };
    const copy = duplicateEdition(source, m.editionEditor.copySuffix);
    expect(copy).toMatchObject({
      label: 'Steelbook (copy)', ownership: 'owned', lentTo: null, lentOn: null, purchaseDate: null, purchasePriceCents: null,
      store: null, copyNumber: null, condition: null, files: [], createdAt: 0, updatedAt: 0,
    });
    const ids = [copy.id, ...copy.items.map((i) => i.id), ...copy.discs.map((d) => d.id)];
    const old = [source.id, ...source.items.map((i) => i.id), ...source.discs.map((d) => d.id)];
    expect(ids.some((id) => old.includes(id))).toBe(false);
    const [d1, d2] = copy.discs as [Disc, Disc];
    expect(copy.videoTracks.map((t) => t.discId)).toEqual([d2.id]);
    expect(copy.audioTracks.map((t) => t.discId)).toEqual([d1.id, null]);
    expect(copy.subtitleTracks.map((t) => t.discId)).toEqual([d2.id]);
    expect([...copy.videoTracks, ...copy.audioTracks, ...copy.subtitleTracks].every((t) => t.mediaFileId === null)).toBe(true);
    expect(source.label).toBe('Steelbook');
    expect(duplicateEdition({ ...source, label: '  ', ownership: 'sold' }, ' (copy)')).toMatchObject({ label: null, ownership: 'sold' });
  });

  it.each([
    { name: 'a stored edition is edited', editionId: 'e1', copyFrom: null, isNew: false, copyOf: null, label: 'Stored' },
    { name: 'a copy is new and names its source', editionId: null, copyFrom: 'e1', isNew: true, copyOf: 'e1', label: 'Stored (copy)' },
    { name: 'an unknown identifier is a new edition', editionId: 'zz', copyFrom: null, isNew: true, copyOf: null, label: null },
  ])('$name', ({ editionId, copyFrom, isNew, copyOf, label }) => {
    const stored = { ...newEdition('w1', 'e1'), label: 'Stored' };
    const opening = openingRecord([stored], 'w1', editionId, copyFrom, ' (copy)');
    expect(opening).toMatchObject({ isNew, copyOf });
    expect(opening.record.label).toBe(label);
    if (editionId === 'zz') expect(opening.record.id).toBe('zz');
  });
});

describe('title and tabs', () => {
  it.each([
    { label: ' Steelbook ', medium: 'Blu-ray', isNew: false, title: 'Steelbook' },
    { label: '  ', medium: ' 4K ', isNew: false, title: '4K' },
    { label: null, medium: '', isNew: false, title: 'Edit edition' },
    { label: 'Steelbook', medium: 'Blu-ray', isNew: true, title: 'New edition' },
  ])('$title', ({ label, medium, isNew, title }) => {
    expect(editorTitle({ label, medium }, isNew, m)).toBe(title);
  });

  it('counts discs, tracks and files in the labels, only when there are some', () => {
    const e = { ...newEdition('w1'), discs: [disc('d1'), disc('d2')], audioTracks: [track('a', null) as AudioTrack] };
    expect(editorTabs(e, m).map((t) => t.label)).toEqual([
      'General', 'Purchase & storage', 'Discs (2)', 'Video', 'Audio (1)', 'Subtitles', 'Files', 'Bonus & notes', 'Images',
    ]);
    expect(editorTabs(e, m).find((t) => t.id === 'collection')?.prefixes).toContain('currency');
  });
});

describe('nature and form rules', () => {
  const digital = ['WEB-DL', 'File'];
  it.each([
    { name: 'a digital medium makes the nature digital and drops "original"', before: ['Blu-ray', 'physical'], now: ['web-dl ', 'physical', 'original'], after: ['digital', null] },
    { name: 'back to physical gives "original"', before: ['WEB-DL', 'digital'], now: ['WEB-DL', 'physical', null], after: ['physical', 'original'] },
    { name: 'an allowed form stays', before: ['Blu-ray', 'physical'], now: ['Blu-ray', 'digital', 'remux'], after: ['digital', 'remux'] },
    { name: 'a burned copy stays physical', before: ['DVD', 'digital'], now: ['DVD', 'physical', 'burned_copy'], after: ['physical', 'burned_copy'] },
    { name: 'a medium unchanged does not force the nature', before: ['WEB-DL', 'digital'], now: ['WEB-DL', 'physical', 'original'], after: ['physical', 'original'] },
  ])('$name', ({ before, now, after }) => {
    const record = { medium: now[0] as string, nature: now[1] as string, form: now[2] ?? null };
    applyRules(record, { medium: before[0] as string, nature: before[1] as string }, digital);
    expect([record.nature, record.form]).toEqual(after);
  });
});

describe('contents', () => {
  const series = work('s', { kind: 'series', originalTitle: 'Dark', year: 2017 });
  const s1 = work('s1', { kind: 'season', parentId: 's', number: 1, originalTitle: 'Season 1' });
  const s2 = work('s2', { kind: 'season', parentId: 's', number: 2, originalTitle: 'Season 2' });
  const eps = [1, 2, 3, 5].map((n) => work(`e${n}`, { kind: 'episode', parentId: 's1', number: n, originalTitle: `Ep ${n}` }));
  const e21 = work('e21', { kind: 'episode', parentId: 's2', number: 1, originalTitle: 'Ep 2.1' });
  const heat = work('heat', { originalTitle: 'Heat', year: 1995, cuts: [{ id: 'c1', name: 'Theatrical' }, { id: 'c2', name: 'Extended' }] });
  const works = mapOf(series, s1, s2, ...eps, e21, heat);

  it('labels a work by its top title and year, then each title below; "?" when unknown', () => {
    expect(itemLabel('e2', works, titleOf)).toBe('Dark (2017) — Season 1 — Ep 2');
    expect(itemLabel('heat', works, titleOf)).toBe('Heat (1995)');
    expect(itemLabel('gone', works, titleOf)).toBe('?');
  });

  it('removes an item, never the only one, and a work without item leaves the discs and files', () => {
    const e = {
      ...newEdition('heat'),
      discs: [disc('d1', { workIds: ['heat', 'x'] })],
      files: [file('f1', { workIds: ['x'] })],
    };
    e.items.push({ id: 'i2', workId: 'x', cutId: null }, { id: 'i3', workId: 'x', cutId: 'c' });
    removeItem(e, 1);
    expect(e.discs[0]?.workIds).toEqual(['heat', 'x']);
    removeItem(e, 1);
    expect(e.discs[0]?.workIds).toEqual(['heat']);
    expect(e.files[0]?.workIds).toEqual([]);
    removeItem(e, 0);
    expect(e.items.map((i) => i.workId)).toEqual(['heat']);
  });

  it('unticks the whole series even when it is the last item', () => {
    const e = { ...newEdition('s'), discs: [disc('d1', { workIds: ['s'] })] };
    setHeld(e, 's1', true);
    setHeld(e, 's', false);
    expect(e.items.map((i) => i.workId)).toEqual(['s1']);
    expect(e.discs[0]?.workIds).toEqual([]);
    setHeld(e, 's1', false);
    expect(e.items).toEqual([]);
    expect(keepsPageWork(e, new Set(['s', 's1']))).toBe(false);
  });

  it('offers another version on the last item of a work while a cut is unused', () => {
    const items = [
      { id: 'a', workId: 'heat', cutId: 'c1' },
      { id: 'b', workId: 'other', cutId: null },
    ];
    expect(nextVersion(items, 0, works)).toBe('c2');
    addVersion(items, 0, works);
    expect(items.map((i) => [i.workId, i.cutId])).toEqual([['heat', 'c1'], ['heat', 'c2'], ['other', null]]);
    expect(nextVersion(items, 0, works)).toBeNull();
    expect(nextVersion(items, 1, works)).toBeNull();
  });

  it('finds the root works of a box set; an unknown work is its own root', () => {
    const e = { ...newEdition('e1') };
    e.items.push({ id: 'x', workId: 's2', cutId: null }, { id: 'y', workId: 'heat', cutId: null }, { id: 'z', workId: 'gone', cutId: null });
    expect(rootWorks(e, works)).toEqual(['s', 'heat', 'gone']);
  });

  it('offers the seasons and episodes the edition reaches, then the other works', () => {
    const e = { ...newEdition('s1') };
    e.items.push({ id: 'x', workId: 'e21', cutId: null }, { id: 'y', workId: 'heat', cutId: null });
    const children = [s1, s2, ...eps, e21];
    expect(workOptions(e, series, children, works, titleOf).map((o) => o.name)).toEqual([
      'S1 — Season 1', 'S1 E1 — Ep 1', 'S1 E2 — Ep 2', 'S1 E3 — Ep 3', 'S1 E5 — Ep 5', 'S2 E1 — Ep 2.1', 'Heat (1995)',
    ]);
  });

  it.each([
    { ids: ['e1', 'e2', 'e3', 'e5'], text: 'S1 E1–3, E5' },
    { ids: ['e21', 'e3', 'e1'], text: 'S1 E1, E3 · S2 E1' },
    { ids: ['s2', 'heat', 'e2'], text: 'S1 E2 · Season 2 · Heat' },
    { ids: ['gone'], text: '' },
  ])('summarises $ids as "$text"', ({ ids, text }) => {
    expect(worksSummary(ids, works, titleOf)).toBe(text);
  });

  it.each([
    { numbers: [1, 2, 3, 5], text: 'E1–3, E5' },
    { numbers: [7], text: 'E7' },
    { numbers: [4, 2, 3, 3, 9, 10], text: 'E2–4, E9–10' },
  ])('ranges $numbers', ({ numbers, text }) => expect(episodeRanges(numbers)).toBe(text));
});

describe('disc references', () => {
  it('clears the references to a disc no longer there, and only those', () => {
    const e = {
      discs: [disc('d1')],
      videoTracks: [track('v', 'd2') as VideoTrack],
      audioTracks: [track('a', 'd1') as AudioTrack, track('b', null) as AudioTrack],
      subtitleTracks: [track('s', 'gone') as SubtitleTrack],
      files: [file('f', { discId: 'd2' }), file('g', { discId: 'd1' })],
    };
    expect(cleanDiscReferences(e)).toBe(3);
    expect([e.videoTracks[0]?.discId, e.audioTracks[0]?.discId, e.subtitleTracks[0]?.discId, e.files[0]?.discId, e.files[1]?.discId]).toEqual([
      null, 'd1', null, null, 'd1',
    ]);
    expect(cleanDiscReferences(e)).toBe(0);
  });
});

describe('fingerprints', () => {
  it('adds a computed hash of a new kind, replaces only when asked, and ignores unknown files', () => {
    const files = [file('f1', { hashes: [{ algorithm: 'md5', value: 'old' }] })];
    expect(takeFingerprint(files, 'f1', { algorithm: 'sha256', value: 'abc' }, false)).toBe(true);
    expect(takeFingerprint(files, 'f1', { algorithm: 'md5', value: 'new' }, false)).toBe(false);
    expect(takeFingerprint(files, 'f1', { algorithm: 'md5', value: 'new' }, true)).toBe(true);
    expect(takeFingerprint(files, 'nope', { algorithm: 'md5', value: 'x' }, true)).toBe(false);
    expect(files[0]?.hashes).toEqual([{ algorithm: 'md5', value: 'new' }, { algorithm: 'sha256', value: 'abc' }]);
  });
});

describe('recorded fingerprints', () => {
  const added = { result: { algorithm: 'md5', value: 'a1', check: 'added' } };
  const mismatch = { result: { algorithm: 'sha256', value: 'b2', check: 'mismatch' } };
  const verified = { result: { algorithm: 'md5', value: 'c3', check: 'verified' } };
  it.each([
    { name: 'a new added outcome', before: { outcomes: {}, recorded: 0 }, after: { outcomes: { f1: added }, recorded: 1 }, news: [['f1', 'a1', false]] },
    { name: 'the same outcome again', before: { outcomes: { f1: added }, recorded: 1 }, after: { outcomes: { f1: added, f2: verified }, recorded: 1 }, news: [] },
    { name: 'a mismatch recorded over the stored value', before: { outcomes: { f2: mismatch }, recorded: 1 }, after: { outcomes: {}, recorded: 2 }, news: [['f2', 'b2', true]] },
    { name: 'a mismatch merely forgotten', before: { outcomes: { f2: mismatch }, recorded: 1 }, after: { outcomes: {}, recorded: 1 }, news: [] },
  ])('$name', ({ before, after, news }) => {
    expect(recordedFingerprints(before, after).map((n) => [n.fileId, n.hash.value, n.replace])).toEqual(news);
  });
});
