// save_edition of an edition with 400 files and 1,200 tracks through the loopback host, against
// nlohmann's parse and dump of the same request body alone (build/bench/edition_json_bench):
// RVH_BENCH=1 runs it, else skipped.
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { command, fixtureId, test } from './host';

const FILES = 400;

function body(): { edition: Record<string, unknown> } {
  const files = Array.from({ length: FILES }, (_, i) => ({
    id: fixtureId(700, i),
    role: 'main',
    container: 'Matroska',
    sizeBytes: 1_000_000_000 + i,
    currentName: `Heat.1995.part.${i}.mkv`,
    originalName: null,
    releaseName: 'Heat.1995.1080p.BluRay.x264',
    cutId: null,
    discId: null,
    notes: null,
    hashes: [{ algorithm: 'md5', value: 'a'.repeat(32) }],
    locations: [{ id: fixtureId(800, i), volume: 'NAS', path: `/films/heat/part ${i}.mkv`, lastSeenAt: null }],
    links: [],
    workIds: [],
  }));
  const place = (range: number, i: number) => ({ id: fixtureId(range, i), discId: null, mediaFileId: fixtureId(700, i) });
  const videoTracks = files.map((_, i) => ({
    ...place(300, i), codec: 'HEVC', resolution: '2160p', width: 3840, height: 2160, frameRate: '23.976', bitDepth: 10,
    hdr10: true, hdr10Plus: false, dolbyVision: true, hlg: false, is3d: false, format3d: null, dvProfile: '8',
    aspectRatio: '2.39:1', bitrateKbps: 45000, notes: null,
  }));
  const audioTracks = files.map((_, i) => ({
    ...place(400, i), languageCode: 'en', languageVariant: null, codec: 'TrueHD', channels: '7.1', objectFormat: 'Atmos',
    bitrateKbps: 4000, isCommentary: false, isAudioDescription: false, comment: null,
  }));
  const subtitleTracks = files.map((_, i) => ({
    ...place(500, i), languageCode: 'fr', languageVariant: null, format: 'PGS', isForced: false, isSdh: false, isCommentary: false, comment: null,
  }));
  return {
    edition: {
      id: fixtureId(200, 1), label: 'Ultimate', medium: 'Blu-ray', nature: 'physical', ownership: 'owned',
      items: [{ id: fixtureId(900, 1), workId: fixtureId(100, 1), cutId: null }],
      files, videoTracks, audioTracks, subtitleTracks,
    },
  };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;

test('save_edition of 400 files and 1,200 tracks through the loopback host, against parse and dump alone', async ({ page, host }, info) => {
  test.skip(!process.env.RVH_BENCH, 'RVH_BENCH is not set');
  test.setTimeout(180_000);
  await page.goto(host.url);
  await command(page, 'save_work', { work: { id: fixtureId(100, 1), kind: 'movie', originalTitle: 'Heat', year: 1995 }, imports: [] });
  const sent = body();
  const text = JSON.stringify(sent);
  // The first save writes every row; the later ones replace them, as the editor's later saves do.
  const firstStart = Date.now();
  await command(page, 'save_edition', sent);
  const first = Date.now() - firstStart;
  // Timed from a page that shows nothing, so that no view's reaction to the change is counted.
  await page.goto(`${host.origin}/harness.html?control=none`);
  const runs = await page.evaluate(async (payload) => {
    const out: number[] = [];
    for (let i = 0; i < 9; i++) {
      const start = performance.now();
      const r = await fetch('/invoke/save_edition', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: payload });
      await r.text();
      if (!r.ok) throw new Error(`save_edition: ${r.status}`);
      out.push(performance.now() - start);
    }
    return out;
  }, text);
  const save = median(runs);
  // The same request without a compressed answer: what the loopback host costs besides compressing.
  const plain: number[] = [];
  for (let i = 0; i < 9; i++) {
    const start = Date.now();
    const r = await page.request.post(`${host.origin}/invoke/save_edition`, {
      data: text,
      headers: { 'Content-Type': 'application/json', 'Accept-Encoding': 'identity', 'X-Reelhaven-Token': host.token },
    });
    await r.body();
    plain.push(Date.now() - start);
  }

  const path = join(host.home, 'edition-body.json');
  writeFileSync(path, text);
  const bench = resolve(import.meta.dirname, '../..', process.env.BUILD ?? 'build', 'bench/edition_json_bench');
  let reference = Number.NaN;
  if (existsSync(bench)) {
    const out = execFileSync(bench, ['--benchmark_format=json', '--benchmark_min_time=0.5'], {
      env: { ...process.env, RVH_EDITION_JSON: path },
      encoding: 'utf8',
    });
    const result = (JSON.parse(out) as { benchmarks: { real_time: number; time_unit: string }[] }).benchmarks[0];
    if (result) reference = result.time_unit === 'ms' ? result.real_time : result.real_time / 1e6;
  }
  const line =
    `save_edition, ${FILES} files and ${FILES * 3} tracks (${(text.length / 1e6).toFixed(2)} MB): ${save.toFixed(1)} ms through the loopback host ` +
    `(median of ${runs.length} saves over the stored rows; the first save ${first} ms; ` +
    `${median(plain).toFixed(0)} ms with an uncompressed answer); nlohmann parse and dump of the same body ${reference.toFixed(2)} ms ` +
    `(ratio ${(save / reference).toFixed(1)}; uncompressed ${(median(plain) / reference).toFixed(1)})`;
  console.log(line);
  info.annotations.push({ type: 'bench', description: line });
});
