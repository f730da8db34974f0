import { describe, expect, test } from 'vitest';
import type { AudioTrack, Edition, VideoTrack, Work, WorkDetails } from './details';
import { OneAtATime } from './guard';
import { castMatches, dropOrder, editionBadges, editionName, mainVideoTrack, shownPeople, smallBadges, unionBadges, type Box } from './page';

// Records with only the members these rules read.
const video = (id: string, over: Partial<VideoTrack> = {}): VideoTrack =>
  ({ id, discId: null, resolution: '1080p', hdr10: false, hdr10Plus: false, dolbyVision: false, hlg: false, ...over }) as VideoTrack;
const audio = (id: string, objectFormat: string | null): AudioTrack => ({ id, objectFormat }) as AudioTrack;

function edition(id: string, over: Partial<Edition> = {}): Edition {
  return ({
    id,
    label: null,
    medium: 'Blu-ray',
    nature: 'physical',
    form: null,
    ownership: 'owned',
    lentTo: null,
    lentOn: null,
    country: null,
    items: [],
    discs: [],
    videoTracks: [],
    audioTracks: [],
    ...over,
  }) as Edition;
}

const formName = (f: string) => ({ remux: 'Remux', iso: 'ISO' })[f] ?? f;
const labels = (badges: { label: string }[]) => badges.map((b) => b.label);

describe('edition badges', () => {
  test('the main video track: on the first disc that has one, else without disc, else the first', () => {
    const discs = [{ id: 'd1' }, { id: 'd2' }] as Edition['discs'];
    const onDisc2 = video('v2', { discId: 'd2' });
    const loose = video('v3');
    expect(mainVideoTrack(edition('e', { discs, videoTracks: [loose, onDisc2] }))?.id).toBe('v2');
    expect(mainVideoTrack(edition('e', { videoTracks: [video('v1', { discId: 'gone' }), loose] }))?.id).toBe('v3');
    expect(mainVideoTrack(edition('e', { videoTracks: [video('v1', { discId: 'gone' })] }))?.id).toBe('v1');
  });

  test('resolution, the dynamic range formats in order, 3D, then each object audio format once', () => {
    const e = edition('e', {
      videoTracks: [video('v', { resolution: '2160p', hdr10: true, dolbyVision: true, hdr10Plus: true, hlg: true, is3d: true })],
      audioTracks: [audio('a1', 'Dolby Atmos'), audio('a2', null), audio('a3', 'DTS:X'), audio('a4', 'Dolby Atmos')],
    });
    expect(labels(editionBadges(e))).toEqual(['2160p', 'Dolby Vision', 'HDR10+', 'HDR10', 'HLG', '3D', 'Dolby Atmos', 'DTS:X']);
    expect(editionBadges(e).filter((b) => b.highlight).map((b) => b.label)).toEqual(['Dolby Vision', 'HDR10+', 'Dolby Atmos', 'DTS:X']);
    // A card keeps the first present of the four.
    expect(labels(smallBadges(e))).toEqual(['2160p', 'Dolby Vision', '3D', 'Dolby Atmos', 'DTS:X']);
    expect(labels(smallBadges(edition('f', { videoTracks: [video('v', { hdr10: true, hlg: true })] })))).toEqual(['1080p', 'HDR10']);
  });

  interface Case {
    name: string;
    editions: Edition[];
    expected: string[];
  }
  const cases: Case[] = [
    {
      name: 'only the best resolution, where the first one stood',
      editions: [
        edition('a', { videoTracks: [video('v', { resolution: '1080p' })] }),
        edition('b', { medium: 'UHD Blu-ray', videoTracks: [video('v', { resolution: '2160p', dolbyVision: true })] }),
        edition('c', { medium: 'DVD', videoTracks: [video('v', { resolution: '576i' })] }),
      ],
      expected: ['Blu-ray', '2160p', 'UHD Blu-ray', 'Dolby Vision', 'DVD'],
    },
    {
      name: 'interlaced below progressive of the same lines',
      editions: [edition('a', { videoTracks: [video('v', { resolution: '1080i' })] }), edition('b', { videoTracks: [video('v', { resolution: '720p' })] })],
      expected: ['Blu-ray', '1080i'],
    },
    {
      name: 'each label once, the form after the medium',
      editions: [edition('a', { medium: 'File', form: 'remux', videoTracks: [video('v')] }), edition('b', { medium: 'File', form: 'iso' })],
      expected: ['File', 'Remux', '1080p', 'ISO'],
    },
  ];
  test.each(cases)('$name', ({ editions, expected }) => {
    expect(labels(unionBadges(editions, formName))).toEqual(expected);
  });
});

describe('edition names', () => {
  const work = (id: string, over: Partial<Work> = {}) => ({ id, originalTitle: id, parentId: null, kind: 'movie', ...over }) as Work;
  const series = work('S', { kind: 'series' });
  const details = (others: Work[] = []) =>
    ({
      work: series,
      children: [work('Season 1', { parentId: 'S', kind: 'season' }), work('Season 2', { parentId: 'S', kind: 'season' })],
      editions: [],
      others,
      artworks: [],
    }) as WorkDetails;
  const texts = { boxSet: (n: number) => `Box set · ${n} movies`, country: (c: string) => (c === 'FR' ? 'France' : c) };
  const items = (...ids: string[]) => ids.map((workId, i) => ({ id: String(i), workId, cutId: null }));

  test.each([
    ['the label alone', edition('e', { label: 'Collector', country: 'FR' }), [], 'Collector'],
    ['medium, the seasons it holds, the country', edition('e', { country: 'FR', items: items('Season 1', 'Season 2') }), [], 'Blu-ray · Season 1, Season 2 · France'],
    ['a box set of top-level works', edition('e', { items: items('S', 'Other') }), [work('Other')], 'Blu-ray · Box set · 2 movies'],
    ['the work alone adds nothing', edition('e', { items: items('S') }), [], 'Blu-ray'],
  ] as const)('%s', (_, e, others, expected) => {
    expect(editionName(details([...others]), e, texts)).toBe(expected);
  });
});

describe('dragging cards', () => {
  // Two rows of three cards, 100 wide and 50 high.
  const boxes = new Map<string, Box>(
    ['a', 'b', 'c', 'd', 'e', 'f'].map((id, i) => {
      const left = (i % 3) * 110;
      const top = Math.floor(i / 3) * 60;
      return [id, { left, top, right: left + 100, bottom: top + 50 }];
    }),
  );
  const order = ['a', 'b', 'c', 'd', 'e', 'f'];
  test.each([
    ['left of the middle of a card on the row: before it', 'a', { x: 200, y: 20 }, ['b', 'a', 'c', 'd', 'e', 'f']],
    ['right of every middle on the first row: before the second row', 'a', { x: 300, y: 20 }, ['b', 'c', 'a', 'd', 'e', 'f']],
    ['past the last card: last', 'b', { x: 400, y: 100 }, ['a', 'c', 'd', 'e', 'f', 'b']],
    ['in the gap above a row: before its first card', 'f', { x: 250, y: 55 }, ['a', 'b', 'c', 'f', 'd', 'e']],
    ['onto its own place: the same order', 'b', { x: 120, y: 20 }, order],
  ] as const)('%s', (_, dragged, at, expected) => {
    expect(dropOrder(order, dragged, boxes, at)).toEqual(expected);
  });
});

describe('people lists and the cast search', () => {
  test.each([
    [11, false, 11],
    [12, false, 10],
    [12, true, 12],
    [21, false, 10],
  ])('%d people, unfolded %s: %d shown', (count, expanded, shown) => {
    expect(shownPeople(Array.from({ length: count }, (_, i) => i), expanded)).toHaveLength(shown);
  });

  const credit = { id: '1', personId: 'p', personName: 'Zoë Kravitz', role: 'cast', character: 'Selina Kyle' };
  test.each([
    ['', true],
    ['zoe', true],
    ['KYLE zoë', true],
    ['selina  batman', false],
  ])('"%s" matches %s', (search, expected) => {
    expect(castMatches(credit, search)).toBe(expected);
  });
});

describe('one personal call at a time', () => {
  test('a call made while one runs is dropped; the next one after it runs', async () => {
    const guard = new OneAtATime();
    let release: () => void = () => {};
    let calls = 0;
    const first = guard.run(
      () =>
        new Promise<void>((done) => {
          calls++;
          release = done;
        }),
    );
    expect(await guard.run(async () => void calls++)).toBe(false);
    release();
    expect(await first).toBe(true);
    await expect(guard.run(() => Promise.reject(new Error('refused')))).rejects.toThrow('refused');
    expect(await guard.run(async () => void calls++)).toBe(true);
    expect(calls).toBe(2);
  });
});
