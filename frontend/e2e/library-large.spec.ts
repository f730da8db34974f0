// The library page over the synthetic benchmark library (50,000 works), made once per run.
import { expect } from '@playwright/test';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from './host';
import { maker, plantLibrary, test } from './large-library';

test.skip(!existsSync(maker), 'make_library is not built');

test('at 50,000 works the grid holds only the rows on screen and two on each side', async ({ page, largeLibrary }) => {
  // The library is made before the test; its own time is for a host opening 50,000 works.
  test.setTimeout(120_000);
  const home = mkdtempSync(join(tmpdir(), 'rvh-large-'));
  plantLibrary(largeLibrary, home);
  const { child, url } = await serve(home);
  try {
    await page.goto(url);
    const count = page.getByTestId('library-count');
    await expect(count).toHaveText(/titles$/, { timeout: 30_000 });
    expect(Number((await count.innerText()).replace(/\D/g, ''))).toBeGreaterThan(40_000);
    const grid = page.getByTestId('library-grid');
    for (const at of [0, 0.5, 1]) {
      await grid.evaluate((el, f) => el.scrollTo(0, f * el.scrollHeight), at);
      await expect(page.locator('[data-work]').first()).toBeVisible();
      const m = await grid.evaluate((el) => {
        const first = el.querySelector<HTMLElement>('.cell');
        const width = first?.offsetWidth ?? 1;
        const columns = Math.max(1, Math.floor((el.clientWidth - 48 + 20) / (width + 20)));
        const rowHeight = (first?.offsetHeight ?? 1) + 20;
        return { cells: el.querySelectorAll('.cell').length, columns, visibleRows: Math.ceil(el.clientHeight / rowHeight) + 1 };
      });
      expect(m.cells).toBeLessThanOrEqual((m.visibleRows + 4) * m.columns);
    }
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    rmSync(home, { recursive: true, force: true });
  }
});
