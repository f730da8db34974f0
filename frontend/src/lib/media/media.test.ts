import { describe, expect, test } from 'vitest';
import { en } from '../i18n/en';
import { fr } from '../i18n/fr';
import { applyResults, effectiveMode, initialTarget, NEW_DISC, NO_DISC, type TrackMode } from './apply';
import { checksumStem, checksumTargets } from './checksums';
import { discResult, edition, file, fileResult, video } from './fixtures';
import { extensionOf, fileNameOf, splitPaths } from './paths';
import { episodeNumbers, guessRelease } from './release';
import type { DiscTitle } from './types';
import { candidateLabel, factsText, placementText, titleChoiceText, videoLine } from './wording';

const t = en.mediaAnalysis;
const f = { bytes: (b: number | null | undefined) => (b == null ? null : `${b} B`), runtime: (m: number | null | undefined) => (m == null ? null : `${m} min`) };

describe('paths', () => {
  test.each([
    ['/films/Film.MKV', 'Film.MKV', 'mkv'],
    ['C:\\Rips\\disc.iso', 'disc.iso', 'iso'],
    ['/films/a.b/BDMV', 'BDMV', ''],
    ['/films/Film.mkv.md5', 'Film.mkv.md5', 'md5'],
    ['/films/.hidden', '.hidden', 'hidden'],
  ])('%s: name %s, extension %s', (path, name, ext) => {
    expect(fileNameOf(path)).toBe(name);
    expect(extensionOf(path)).toBe(ext);
  });

  test('the drop example splits into videos, checksum lists and the rest', () => {
    const split = splitPaths(['/d/Film.mkv', '/d/Film.mkv.md5', '/d/notes.txt', '/d/x_hashes.csv', '/d/Disc', '/d/MOVIE.ISO', '/d/movie.iso.mkv']);
    expect(split).toEqual({
      analysable: ['/d/Film.mkv', '/d/MOVIE.ISO', '/d/movie.iso.mkv'],
      checksums: ['/d/Film.mkv.md5', '/d/x_hashes.csv'],
      others: ['/d/notes.txt', '/d/Disc'],
    });
  });
});

describe('checksum targets', () => {
  const files = [file('1', 'Film.mkv'), file('2', 'Bonus.mkv'), file('3', null)];
  test.each([
    ['film.MKV.md5', ['1']],
    ['Bonus.mkv.sha256', ['2']],
    ['all_hashes.csv', ['1', '2']],
    ['Other.mkv.md5', ['1', '2']],
  ])('%s reads for %j', (list, ids) => {
    expect(checksumTargets(files, list).map((x) => x.id)).toEqual(ids);
  });
  test('endings in any case', () => expect(checksumStem('A.mkv.SHA256')).toBe('A.mkv'));
});

describe('release guess', () => {
  test.each([
    ['Show.S01E02.1080p.BluRay.REMUX.mkv', '1080p', { medium: 'Blu-ray', form: 'remux' }],
    ['Film.2160p.UHD.BluRay.x265-GRP.mkv', '2160p', null],
    ['Film.4K.BDRemux.mkv', '2160p', { medium: 'UHD Blu-ray', form: 'remux' }],
    ['Film.DVDRip.XviD.avi', '576i', { medium: 'DVD', form: 'encode' }],
    ['Film.Blu-ray.Rip.mkv', '1080p', { medium: 'Blu-ray', form: 'encode' }],
    ['Film.Blu.Ray.Rip.mkv', null, { medium: 'Blu-ray', form: 'encode' }],
    ['Film.Rip.mkv', '1080p', null],
    ['Film.WEB.Remux.mkv', '720p', { medium: 'Blu-ray', form: 'remux' }],
    ['Film.remux.mkv', '480p', { medium: 'DVD', form: 'remux' }],
    ['Film.remux.mkv', null, { medium: null, form: 'remux' }],
    ['Film.uhdrip.mkv', '1080p', { medium: 'UHD Blu-ray', form: 'encode' }],
  ])('%s at %s', (name, resolution, guess) => {
    expect(guessRelease(name, resolution)).toEqual(guess);
  });

  test.each([
    ['Show.S01E02.mkv', { season: 1, episode: 2 }],
    ['show s12 e103.mkv', { season: 12, episode: 103 }],
    ['Show.1x02.mkv', null],
  ])('episode numbers of %s', (name, numbers) => expect(episodeNumbers(name)).toEqual(numbers));
});

describe('review wording', () => {
  const dvd = (playlist: string, order: string[]): DiscTitle => ({
    playlist, playlists: order.length, dvd: true,
    candidates: order.map((p) => ({ playlist: p, seconds: 5429, sizeBytes: null, tracks: null, chapters: 12, stereo: false })),
  });
  test.each([
    [dvd('1', ['1', '3']), 'Title analysed: title 1, the longest of the 2 of the disc.'],
    [dvd('1', ['1']), 'Title analysed: title 1.'],
    [dvd('3', ['1', '3']), 'Title analysed: Title 3, as chosen.'],
    [{ playlist: '00800.mpls', playlists: 4, dvd: false, candidates: [] }, 'Title analysed: playlist 00800.mpls, chosen among the 4 of the disc (the one playing the most data, then with the most tracks).'],
    [{ playlist: '00001.mpls', playlists: 1, dvd: false, candidates: [] }, 'Title analysed: playlist 00001.mpls.'],
    [{ playlist: '00002.mpls', playlists: 3, dvd: false, candidates: [{ playlist: '00001.mpls', seconds: 1, sizeBytes: 1, tracks: 1, chapters: 1, stereo: false }] }, 'Title analysed: 00002.mpls, as chosen.'],
  ])('title choice %#', (title, text) => expect(titleChoiceText(title, t)).toBe(text));

  test('French wording of the chosen DVD title', () => {
    expect(titleChoiceText(dvd('3', ['1', '3']), fr.mediaAnalysis)).toBe('Titre analysé : Titre 3, comme choisi.');
  });

  test.each([
    [{ playlist: '3', seconds: 5429, sizeBytes: null, tracks: null, chapters: 1, stereo: false }, true, 'Title 3 · 90 min · 1 chapter'],
    [{ playlist: '00800.mpls', seconds: 7200, sizeBytes: 4000, tracks: 1, chapters: 30, stereo: true }, false, '00800.mpls · 120 min · 4000 B · 1 track · 3D'],
    [{ playlist: '00801.mpls', seconds: 29, sizeBytes: null, tracks: 7, chapters: 0, stereo: false }, false, '00801.mpls · 0 min · 7 tracks'],
  ])('candidate %#', (c, isDvd, text) => expect(candidateLabel(c, isDvd, t, f)).toBe(text));

  test.each([
    [discResult('/d/a.iso', true), false, null, 'New file of the edition. Its tracks go on a disc of the edition.', 'ISO · DVD · DVD-9 (estimated from its size) · Region 2 · 1000 B · 100 min'],
    [discResult('/media/DISC', false), false, null, 'Physical disc: its tracks go on a disc of the edition; no file is added.', 'DVD · DVD-9 (estimated from its size) · Region 2 · 1000 B · 100 min'],
    [fileResult('/d/Show.S01E02.mkv', { releaseName: 'Show.S01E02' }), true, 'S01E02', 'Already in the edition: its details are updated. — Episode: S01E02', 'MKV · 1000 B · 100 min · Show.S01E02'],
  ])('placement and facts %#', (r, known, episode, placement, facts) => {
    expect(placementText(r, known, episode, t)).toBe(placement);
    expect(factsText(r, t, f)).toBe(facts);
  });

  test('region 0 reads all regions; video flags in order', () => {
    const r = discResult('/d/a.iso', true);
    r.disc!.region = '0';
    expect(factsText(r, t, f)).toContain('All regions');
    expect(videoLine(video('2160p', { codec: 'HEVC', hdr10: true, dolbyVision: true, dvProfile: '7', is3d: true, format3d: 'MVC', bitDepth: 10 }), t)).toBe(
      'HEVC · 2160p · HDR10 · Dolby Vision 7 · 3D MVC · 23.976 fps · 10 bit · 16:9',
    );
  });
});

describe('apply', () => {
  let n = 0;
  const ctx = { newId: () => `id${++n}`, now: 42, seasons: [{ id: 's1', number: 1, episodes: [{ id: 'e1', number: 1 }, { id: 'e2', number: 2 }] }] };
  const track = (discId: string | null) => ({ ...video(), id: `t-${discId}`, discId });

  test('two file results: both files, the tracks of the first, the second an extra', () => {
    const out = applyResults(edition(), [fileResult('/d/A.mkv'), fileResult('/d/B.mkv')], NO_DISC, 'add', ctx);
    expect(out.files).toBe(2);
    expect(out.edition.files.map((x) => [x.currentName, x.role])).toEqual([['A.mkv', 'main'], ['B.mkv', 'extra']]);
    expect(out.edition.videoTracks.map((v) => v.mediaFileId)).toEqual([out.edition.files[0]!.id]);
    expect(out.edition.audioTracks).toHaveLength(1);
  });

  test('a remux of an episode on a new edition: digital, remux, Blu-ray, linked to the episode', () => {
    const out = applyResults(edition(), [fileResult('/d/Show.S01E02.1080p.BluRay.REMUX.mkv')], NO_DISC, 'add', ctx);
    expect([out.edition.nature, out.edition.form, out.edition.medium]).toEqual(['digital', 'remux', 'Blu-ray']);
    expect(out.edition.files[0]!.workIds).toEqual(['e2']);
    expect(out.edition.files[0]!.locations).toEqual([{ id: expect.any(String), volume: null, path: '/d/Show.S01E02.1080p.BluRay.REMUX.mkv', lastSeenAt: 42 }]);
  });

  test('a file found again by its exact path is updated, not added; fingerprints only when missing', () => {
    const ed = edition({ medium: 'Blu-ray', files: [file('f1', 'old.mkv', '/d/A.mkv', { hashes: [{ algorithm: 'md5', value: 'old' }] }), file('f2', 'x', '/d/a.mkv')] });
    const r = fileResult('/d/A.mkv');
    r.hashes = [{ algorithm: 'md5', value: 'new' }, { algorithm: 'sha256', value: 's' }];
    const out = applyResults(ed, [r], NO_DISC, 'keep', ctx);
    expect(out.edition.files).toHaveLength(2);
    expect(out.edition.files[0]!.currentName).toBe('A.mkv');
    expect(out.edition.files[0]!.hashes).toEqual([{ algorithm: 'md5', value: 'old' }, { algorithm: 'sha256', value: 's' }]);
    expect(out.edition.files[0]!.locations).toHaveLength(1);
    expect(out.edition.videoTracks).toEqual([]);
    expect(out.edition.medium).toBe('Blu-ray');
  });

  test('an ISO result on the disc its image is attached to', () => {
    const ed = edition({
      medium: 'DVD',
      discs: [
        { id: 'd1', medium: 'DVD', discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [] },
        { id: 'd2', medium: null, discType: 'DVD-5', region: null, label: null, notes: null, workIds: [], cutIds: [] },
      ],
      files: [file('img', 'disc.iso', '/d/disc.iso', { discId: 'd2' })],
      videoTracks: [track('d1'), track('d2')],
    });
    const results = [discResult('/d/disc.iso', true)];
    expect(initialTarget(ed, results, 'd1')).toBe('d2');
    const out = applyResults(ed, results, 'd2', effectiveMode(ed, 'd2', 'replace'), ctx);
    expect(out).toMatchObject({ files: 1, discs: 1 });
    const d2 = out.edition.discs[1]!;
    expect([d2.medium, d2.discType, d2.label, d2.region]).toEqual(['DVD', 'DVD-5', 'FILM', '2']);
    expect(out.edition.videoTracks.map((v) => [v.discId, v.mediaFileId])).toEqual([['d1', null], ['d2', 'img']]);
    expect(out.edition.files).toHaveLength(1);
  });

  test.each<[string, TrackMode, number]>([
    ['replace', 'replace', 1],
    ['add', 'add', 2],
    ['keep', 'keep', 1],
  ])('a physical disc on a disc with tracks: %s', (_, mode, count) => {
    const ed = edition({ discs: [{ id: 'd1', medium: null, discType: null, region: null, label: 'MINE', notes: null, workIds: [], cutIds: [] }], videoTracks: [track('d1')] });
    const out = applyResults(ed, [discResult('/media/DISC', false)], 'd1', effectiveMode(ed, 'd1', mode), ctx);
    expect(out.edition.videoTracks).toHaveLength(count);
    expect(out.edition.discs[0]!.label).toBe('MINE');
    expect(out.edition.medium).toBe('DVD');
    expect(out).toMatchObject({ files: 0, discs: 1 });
  });

  test('further disc results make new discs; an unknown target makes one too', () => {
    const out = applyResults(edition(), [discResult('/m/A', false), discResult('/m/B', false)], NEW_DISC, 'add', ctx);
    expect(out.edition.discs).toHaveLength(2);
    expect(new Set(out.edition.videoTracks.map((v) => v.discId)).size).toBe(2);
  });

  test.each([
    [edition(), [fileResult('/d/a.mkv')], null, NO_DISC],
    [edition(), [discResult('/d/a.iso', true)], null, NEW_DISC],
    [edition({ discs: [{ id: 'd1', medium: null, discType: null, region: null, label: null, notes: null, workIds: [], cutIds: [] }] }), [fileResult('/d/a.mkv')], 'd1', 'd1'],
    [edition(), [fileResult('/d/a.mkv')], 'gone', NO_DISC],
  ])('initial target %#', (ed, results, selected, expected) => expect(initialTarget(ed, results, selected)).toBe(expected));

  test('the mode is add when the target has no tracks', () => {
    const ed = edition({ videoTracks: [track(null)] });
    expect(effectiveMode(ed, NO_DISC, 'keep')).toBe('keep');
    expect(effectiveMode(edition(), NO_DISC, 'keep')).toBe('add');
    expect(effectiveMode(ed, NEW_DISC, 'replace')).toBe('add');
  });

  test('the original edition is left as it was', () => {
    const ed = edition();
    applyResults(ed, [fileResult('/d/A.mkv')], NO_DISC, 'add', ctx);
    expect(ed).toEqual(edition());
  });
});
