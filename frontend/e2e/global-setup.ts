// Once per run: a folder for what the specs share because it is costly to make (large-library.ts),
// removed when the run ends.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export default function globalSetup(): () => void {
  const run = mkdtempSync(join(tmpdir(), 'rvh-e2e-run-'));
  process.env.RVH_E2E_RUN_DIR = run;
  return () => rmSync(run, { recursive: true, force: true });
}
