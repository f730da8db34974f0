// Once per run: a folder for what the specs share because it is costly to make (large-library.ts),
// removed when the run ends. A whole run (RVH_E2E_MAKE_AHEAD, set by the suite's runner) begins
// making the large library at once, beside the first tests, instead of when a spec first asks.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeAhead, maker } from './large-library';

export default function globalSetup(): () => Promise<void> {
  const run = mkdtempSync(join(tmpdir(), 'rvh-e2e-run-'));
  process.env.RVH_E2E_RUN_DIR = run;
  const making = process.env.RVH_E2E_MAKE_AHEAD && existsSync(maker) ? makeAhead(run) : undefined;
  return async () => {
    // A run that ended before its making did (stopped, or filtered to other specs) waits it out.
    await making;
    rmSync(run, { recursive: true, force: true });
  };
}
