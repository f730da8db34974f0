// What the page says in a build with no metadata source installed and in small corners of the
// import and the work editor, on the loopback host with the real core.
import type { Page } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, test } from './host';
import { call, openWork, saveWork, workId } from './work-fixture';

const NONE = 'No source of data is installed. A source is an extension: install one in Settings → Extensions, and movies can then be matched with it.';

const python = (script: string, ...args: string[]) =>
  execFileSync('/usr/bin/python3', ['-c', script, ...args], { encoding: 'utf8' }).trim();

function letterboxdZip(path: string): void {
  const files = {
    'diary.csv': 'Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n2024-02-03,Ran,1985,https://boxd.it/2,5,,,2024-02-02\n',
    'watched.csv': 'Date,Name,Year,Letterboxd URI\n2024-02-03,Ran,1985,https://boxd.it/4\n2024-03-04,Heat,1995,https://boxd.it/5\n',
  };
  python('import sys, json, zipfile\nz = zipfile.ZipFile(sys.argv[1], "w")\nfor n, t in json.loads(sys.argv[2]).items(): z.writestr(n, t)\nz.close()', path, JSON.stringify(files));
}

async function chooseFile(page: Page, button: string, path: string): Promise<void> {
  page.once('dialog', (d) => void d.accept(path));
  await page.getByRole('button', { name: button }).click();
}

test('a Letterboxd-only library: no matching offered without a source, and the library says where the films are', async ({ page, host }) => {
  const zip = join(host.home, 'letterboxd.zip');
  letterboxdZip(zip);
  await page.goto(host.url);
  await page.getByRole('button', { name: 'Import a collection…' }).click();
  await page.locator('[data-source="letterboxd"]').click();
  await expect(page.locator('[data-guide="letterboxd"]')).toBeVisible();
  await expect(page.getByText('Added by a source afterwards')).toHaveCount(0);
  await chooseFile(page, 'Choose the file…', zip);
  await page.getByRole('checkbox', { name: 'Also create the films that are not in the library' }).check();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('button', { name: /^Import \d+ viewings?$/ }).click();
  await expect(page.getByText(/^Imported: /)).toBeVisible();
  await expect(page.getByRole('button', { name: 'Match with a source…' })).toHaveCount(0);
  await expect(page.getByText(/a source of data can complete/)).toHaveCount(0);

  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Library', exact: true }).click();
  const empty = page.getByTestId('library-empty');
  await expect(empty.getByRole('heading')).toHaveText('Your 2 movies are all outside the collection');
  await expect(empty).not.toContainText('Your library is empty');
  await empty.getByRole('button', { name: 'Show them' }).click();
  await expect(page.locator('[data-work]')).toHaveCount(2);
});

test('the selection offers no matching and the profile editor says that no source is installed', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995 });
  await page.goto(host.url);
  const sources = page.waitForResponse((r) => r.url().endsWith('/invoke/sources_list'));
  await page.locator(`[data-work="${workId(1)}"]`).click({ modifiers: ['Control'] });
  const bar = page.getByTestId('selection-bar');
  await expect(bar.getByRole('button', { name: 'Clear selection' })).toBeVisible();
  await sources;
  await expect(bar.getByRole('button', { name: 'Match with a source' })).toHaveCount(0);

  await page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name: 'Settings', exact: true }).click();
  await page.locator('[data-section="profiles"]').click();
  await page.getByRole('button', { name: 'New profile' }).click();
  await expect(page.getByTestId('no-source')).toHaveText(NONE);
});

test('a currency code is checked where it is typed; a row without a title has no empty part', async ({ page, host }) => {
  const csv = join(host.home, 'films.csv');
  python('import sys\nopen(sys.argv[1], "w").write("Title,Year,Format\\nAlien,1979,Blu-ray\\n,1990,DVD\\n")', csv);
  await page.goto(host.url);
  await page.getByRole('button', { name: 'Import a collection…' }).click();
  await chooseFile(page, 'Choose a file…', csv);
  const currency = page.getByRole('textbox', { name: 'Currency of prices without one' });
  await currency.fill('x1');
  await expect(currency).toHaveValue('X1');
  await expect(currency).toHaveAttribute('aria-invalid', 'true');
  await expect(page.getByText('A currency code of three letters (ISO 4217), such as EUR or USD.')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Next' })).toBeDisabled();
  await currency.fill('eur');
  await expect(currency).toHaveAttribute('aria-invalid', 'false');
  await page.getByRole('button', { name: 'Next' }).click();
  await expect(page.getByText(/^Row 3 · /)).toHaveText('Row 3 · No title');
});

test('open-link buttons are named for the site, not the field', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: workId(1), title: 'Heat', year: 1995, extra: { trailerUrl: 'https://www.youtube.com/watch?v=abc' } });
  await call(page, 'save_work', {
    work: {
      id: workId(1),
      kind: 'movie',
      originalTitle: 'Heat',
      year: 1995,
      trailerUrl: 'https://www.youtube.com/watch?v=abc',
      externalIds: [{ provider: 'tmdb', value: '949', label: null }],
    },
    imports: [],
  });
  await openWork(page, host, workId(1));
  await page.getByRole('button', { name: 'Edit movie' }).click();
  await expect(page.getByRole('button', { name: 'Open on youtube.com' })).toBeVisible();
  await page.getByRole('tab', { name: 'Identifiers' }).click();
  await expect(page.getByRole('button', { name: 'Open on TMDB', exact: true })).toBeVisible();
  await expect(page.getByRole('button', { name: /Open on TMDB id/ })).toHaveCount(0);
});
