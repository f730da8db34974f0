import { defineConfig } from '@playwright/test';
import { availableParallelism } from 'node:os';

// Host tests: Debian's Chromium against `reelhaven --serve` of a build folder (BUILD, or RVH_BINARY).
// Playwright adds --no-sandbox itself when it runs as root.
export default defineConfig({
  testDir: '.',
  testMatch: '*.spec.ts',
  // The run's shared folder for fixtures made once (the large library).
  globalSetup: './global-setup.ts',
  outputDir: process.env.RVH_E2E_OUT ?? '/tmp/reelhaven-e2e-results',
  timeout: 30_000,
  // A busy machine (builds beside the tests) can take longer than the default 5 s to redraw.
  expect: { timeout: 10_000 },
  // Half the cores, from 2 to 4: each worker drives a browser and a host of its own, and the
  // program-level runners share the machine meanwhile. RVH_E2E_WORKERS sets it.
  workers: Number(process.env.RVH_E2E_WORKERS) || Math.min(4, Math.max(2, Math.floor(availableParallelism() / 2))),
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    viewport: { width: 1280, height: 800 },
    launchOptions: {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--no-first-run', '--disable-quic'],
    },
  },
});
