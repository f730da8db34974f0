// The editor kit's controls on the controls' test page, in the real page against the real core.
import type { Page } from '@playwright/test';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test, type Host } from './host';

async function harness(page: Page, host: Host, query: string): Promise<void> {
  // The first address logs the browser in; the test page then shares its cookie.
  await page.goto(host.url);
  await page.goto(`${host.origin}/harness.html?${query}`);
  await expect(page.getByTestId('state')).toBeVisible();
}

async function record<T = unknown>(page: Page): Promise<T> {
  return JSON.parse((await page.getByTestId('record').textContent()) ?? 'null') as T;
}

async function center(page: Page, name: string, nth: number): Promise<{ x: number; y: number }> {
  const box = await page.getByRole('button', { name, exact: true }).nth(nth).boundingBox();
  if (!box) throw new Error(`no ${name} ${nth}`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test.describe('rows editor', () => {
  const names = async (page: Page) => (await record<{ personName: string }[]>(page)).map((r) => r.personName);

  test('a 3 px drag moves nothing, a 5 px drag starts one that moves the row', async ({ page, host }) => {
    await harness(page, host, 'control=rows&n=4');
    const before = await names(page);
    const start = await center(page, 'Move', 0);

    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, start.y + 3, { steps: 3 });
    await expect(page.locator('.dragging')).toHaveCount(0);
    await page.mouse.up();
    expect(await names(page)).toEqual(before);

    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x, start.y + 5, { steps: 5 });
    await expect(page.locator('.dragging')).toHaveCount(1);
    const third = await center(page, 'Move', 2);
    await page.mouse.move(third.x, third.y, { steps: 5 });
    await page.mouse.up();
    expect(await names(page)).toEqual([before[1], before[2], before[0], before[3]]);
  });

  test('arrow keys move the row and keep the focus on its handle', async ({ page, host }) => {
    await harness(page, host, 'control=rows&n=3');
    const before = await names(page);
    await page.getByRole('button', { name: 'Move', exact: true }).nth(0).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await names(page)).toEqual([before[1], before[2], before[0]]);
    await expect(page.locator('[data-handle="2"]')).toBeFocused();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    expect(await names(page)).toEqual([before[1], before[0], before[2]]);
    await expect(page.locator('[data-handle="1"]')).toBeFocused();
  });

  test('a table when the columns fit, cards when they do not', async ({ page, host }) => {
    await harness(page, host, 'control=rows&n=2&width=900');
    await expect(page.locator('.rows')).toHaveAttribute('data-layout', 'table');
    await page.goto(`${host.origin}/harness.html?control=rows&n=2&width=300`);
    await expect(page.locator('.rows')).toHaveAttribute('data-layout', 'cards');
  });
});

test.describe('editor frame and form state', () => {
  test('Escape with the confirmation dialog open does not cancel the editor', async ({ page, host }) => {
    await harness(page, host, 'control=frame');
    await page.getByLabel('Original title').fill('Heat 2');
    await page.keyboard.press('Escape');
    const dialog = page.getByRole('dialog', { name: 'Discard changes?' });
    await expect(dialog).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
    await expect(page.getByTestId('state')).toContainText('asked=1 cancelled=0');
    await expect(page.getByLabel('Original title')).toHaveValue('Heat 2');
  });

  test('leaving a dirty form through the router asks, and Keep editing stays', async ({ page, host }) => {
    await harness(page, host, 'control=frame');
    await page.getByLabel('Year').fill('1996');
    await page.getByRole('button', { name: 'Leave' }).click();
    await expect(page.getByRole('dialog', { name: 'Discard changes?' })).toBeVisible();
    await page.getByRole('button', { name: 'Keep editing' }).click();
    await expect(page.getByTestId('state')).toContainText('route=library dirty=true');
    await page.getByRole('button', { name: 'Leave' }).click();
    await page.getByRole('button', { name: 'Discard', exact: true }).click();
    await expect(page.getByTestId('state')).toContainText('route=settings');
  });

  test('Save and Back after a save; Ctrl+S saves', async ({ page, host }) => {
    await harness(page, host, 'control=frame');
    const save = page.getByRole('button', { name: 'Save', exact: true });
    await page.getByLabel('Year').fill('1996');
    await page.keyboard.press('Control+s');
    await expect(page.getByTestId('state')).toContainText('saves=1');
    await expect(save).toBeDisabled();
    await expect(page.getByRole('button', { name: 'Back' })).toBeVisible();
    await page.getByLabel('Year').fill('1997');
    await expect(save).toBeEnabled();
    await expect(page.getByRole('button', { name: 'Cancel' })).toBeVisible();
  });

  const banners: [string, string | null, string | null, string][] = [
    ['error', 'The library database could not be read or written.', null, 'General 1 Releases 1'],
    ['issues', '3 fields need attention.', null, 'General 2 Releases 2'],
    ['warnings', null, 'Saved. Some values look unusual: General, Releases', 'General 1 Releases 1'],
  ];
  for (const [banner, alert, status, badges] of banners) {
    test(`banner for ${banner}; badges count warnings too`, async ({ page, host }) => {
      await harness(page, host, `control=frame&banner=${banner}`);
      if (alert) await expect(page.getByRole('alert')).toHaveText(alert);
      else await expect(page.getByRole('alert')).toHaveCount(0);
      if (status) await expect(page.getByRole('status')).toHaveText(status);
      else await expect(page.getByRole('status')).toHaveCount(0);
      const tabs = (await page.getByRole('tab').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
      expect(tabs.slice(0, 2).join(' ')).toBe(badges);
    });
  }
});

test.describe('field form', () => {
  test('a cleared number writes null, a cleared text the empty text, a bad amount null', async ({ page, host }) => {
    await harness(page, host, 'control=fields');
    await page.getByLabel('Year').fill('');
    await page.getByLabel('Original title').fill('');
    await page.getByLabel('Price').fill('1.2.3');
    const cleared = await record<Record<string, unknown>>(page);
    expect(cleared).toMatchObject({ year: null, originalTitle: '', price: null, currency: 'EUR' });
    await expect(page.getByLabel('Price')).toHaveAttribute('aria-invalid', 'true');
    await page.getByLabel('Price').fill('12,5');
    expect(await record(page)).toMatchObject({ price: 1250 });
    await expect(page.getByLabel('Price')).toHaveAttribute('aria-invalid', 'false');
  });

  test('only an error marks its control; a warning shows in its own colour', async ({ page, host }) => {
    await harness(page, host, 'control=fields');
    await expect(page.getByLabel('Studio')).toHaveAttribute('aria-invalid', 'true');
    await expect(page.getByLabel('Year')).toHaveAttribute('aria-invalid', 'false');
    await expect(page.locator('.issue.warning')).toHaveText('Out of range.');
    await expect(page.getByLabel('Hidden')).toHaveCount(0);
  });
});

test.describe('links editor', () => {
  type Links = { externalIds: { provider: string; value: string; label: string | null }[] };

  test('a Letterboxd address in an Other row switches the site and keeps the id; a TMDB address stays', async ({ page, host }) => {
    await harness(page, host, 'control=links');
    await expect(page.locator('[data-link]')).toHaveCount(2);
    await page.getByPlaceholder('https://…').fill('https://letterboxd.com/film/the-matrix/');
    expect((await record<Links>(page)).externalIds[1]).toEqual({ provider: 'letterboxd', value: 'the-matrix', label: null });
    await expect(page.locator('[data-link="1"]').getByRole('combobox', { name: 'Site' })).toHaveValue('Letterboxd');

    await page.getByRole('button', { name: '+ Add a link' }).click();
    await page.getByPlaceholder('https://…').fill('https://www.themoviedb.org/movie/603');
    expect((await record<Links>(page)).externalIds[3]).toEqual({
      provider: 'other',
      value: 'https://www.themoviedb.org/movie/603',
      label: null,
    });
  });
});

test.describe('person input', () => {
  test('suggestions come from search_people after 150 ms; a match gives the stored person', async ({ page, host }) => {
    await page.goto(host.url);
    const saved = await page.evaluate(async () => {
      const r = await fetch('/invoke/save_work', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          work: {
            id: '0190a000-0000-7000-8000-000000000001',
            kind: 'movie',
            originalTitle: 'Heat',
            credits: [
              {
                id: '0190a000-0000-7000-8000-000000000002',
                personId: '0190a000-0000-7000-8000-000000000003',
                personName: 'Val Kilmer',
                role: 'cast',
                character: 'Chris',
              },
            ],
          },
          imports: [],
        }),
      });
      return r.status;
    });
    expect(saved).toBe(200);

    const searches: { query: string }[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/invoke/search_people'))
        searches.push({ query: (JSON.parse(r.postData() ?? '{}') as { query: string }).query });
    });
    await page.goto(`${host.origin}/harness.html?control=person`);
    const input = page.getByRole('combobox', { name: 'Name' });
    await input.pressSequentially('K');
    await page.waitForTimeout(300);
    expect(searches).toEqual([]);
    await page.evaluate(() => {
      const w = window as unknown as { lastInput: number };
      document.addEventListener('input', () => (w.lastInput = performance.now()), true);
    });
    await input.pressSequentially('il', { delay: 40 });
    await expect(page.getByRole('option', { name: 'Val Kilmer' })).toBeVisible();
    // One search for the whole word, sent once the typing paused; both times on the page's own clock.
    expect(searches.map((s) => s.query)).toEqual(['Kil']);
    const wait = await page.evaluate(() => {
      const sent = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/invoke/search_people'));
      return (sent.at(-1)?.startTime ?? 0) - (window as unknown as { lastInput: number }).lastInput;
    });
    expect(wait).toBeGreaterThanOrEqual(150);

    const fresh = (await record<{ personId: string }>(page)).personId;
    expect(fresh).not.toBe('fixture-person');
    await page.getByRole('option', { name: 'Val Kilmer' }).dispatchEvent('pointerdown');
    expect(await record(page)).toMatchObject({ personName: 'Val Kilmer', personId: '0190a000-0000-7000-8000-000000000003' });
  });
});

test.describe('stars', () => {
  test('the fourth star’s right half gives 8, and again gives null', async ({ page, host }) => {
    await harness(page, host, 'control=stars');
    const group = page.getByRole('group', { name: 'No rating' });
    await expect(group).toHaveAttribute('title', 'Click the same star again to remove the rating.');
    await page.getByRole('button', { name: '4 stars', exact: true }).click();
    await expect(page.getByTestId('value')).toHaveText('{"rating":8,"liked":false}');
    await expect(page.getByRole('group', { name: '4 stars' })).toBeVisible();
    await expect(page.getByRole('button', { name: '4 stars', exact: true })).toHaveAttribute('aria-pressed', 'true');
    await page.getByRole('button', { name: '4 stars', exact: true }).click();
    await expect(page.getByTestId('value')).toHaveText('{"rating":null,"liked":false}');
    await expect(page.getByRole('img', { name: '3.5 stars' })).toBeVisible();
    await page.getByRole('button', { name: 'Liked' }).click();
    await expect(page.getByRole('button', { name: 'Liked' })).toHaveAttribute('title', 'Liked: click to remove the heart');
  });

  // An empty star is part of a control: 3:1 against what is behind it, in every theme.
  for (const theme of ['dark', 'light', 'wood', 'darkwood']) {
    test(`the empty stars stand out from the page in the ${theme} theme; the filled ones keep the star colour`, async ({ page, host }) => {
      await harness(page, host, `control=stars&theme=${theme}`);
      const seen = await page.locator('.stars .glyph').first().evaluate((glyph) => {
        const parse = (s: string) => {
          const [r = 0, g = 0, b = 0, a = 1] = (s.match(/[\d.]+/g) ?? []).map(Number);
          return { r, g, b, a };
        };
        const luminance = (c: { r: number; g: number; b: number }) => {
          const lin = (x: number) => ((x /= 255) <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4);
          return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
        };
        let under: Element | null = glyph;
        let bg = { r: 255, g: 255, b: 255, a: 1 };
        for (; under; under = under.parentElement) {
          const c = parse(getComputedStyle(under).backgroundColor);
          if (c.a > 0) {
            bg = c;
            break;
          }
        }
        const fg = parse(getComputedStyle(glyph).color);
        const shown = { r: fg.r * fg.a + bg.r * (1 - fg.a), g: fg.g * fg.a + bg.g * (1 - fg.a), b: fg.b * fg.a + bg.b * (1 - fg.a) };
        const [l1, l2] = [luminance(shown), luminance(bg)];
        const star = getComputedStyle(document.documentElement).getPropertyValue('--color-star').trim();
        const probe = document.createElement('span');
        probe.style.color = star;
        document.body.append(probe);
        const expected = getComputedStyle(probe).color;
        probe.remove();
        return {
          contrast: (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05),
          fill: getComputedStyle(glyph.querySelector('.fill') as Element).color,
          expected,
        };
      });
      expect(seen.contrast).toBeGreaterThanOrEqual(3);
      expect(seen.fill).toBe(seen.expected);
    });
  }
});

test.describe('open-link button without any program for web pages', () => {
  // No desktop entry anywhere: the system has nothing to open the page with, so the core refuses.
  test.use({ hostEnv: { XDG_DATA_DIRS: mkdtempSync(join(tmpdir(), 'rvh-no-apps-')) } });

  test('the failure shows its text in the tooltip', async ({ page, host }) => {
    await harness(page, host, 'control=openlink');
    const button = page.getByRole('button', { name: 'Open on Example' });
    await expect(button).toHaveAttribute('title', 'Open on Example');
    await button.click();
    // An opener failure has the code "open", which has no text of its own.
    await expect(button).toHaveAttribute('title', 'Something went wrong.');
    await expect(button).toHaveClass(/failed/);
  });

  test('an address that is not a web page is never sent', async ({ page, host }) => {
    const sent: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/invoke/open_web_link')) sent.push(r.url());
    });
    await harness(page, host, `control=openlink&address=${encodeURIComponent('javascript:alert(1)')}`);
    await expect(page.getByRole('button', { name: 'Open on Example' })).toBeDisabled();
    expect(sent).toEqual([]);
  });
});

test.describe('multi-choice picker', () => {
  test('creates once, and a failed creation shows its text and adds nothing', async ({ page, host }) => {
    await harness(page, host, 'control=picker');
    const input = page.getByLabel('Genres');
    await input.fill('crime');
    await expect(page.getByRole('option')).toHaveText(['Crime']);
    await input.fill('Fail');
    await page.getByRole('option', { name: 'Create “Fail”' }).dispatchEvent('pointerdown');
    await expect(page.getByRole('alert')).toHaveText('The library database could not be read or written.');
    expect(await record(page)).toEqual([]);
    await input.fill('Noir');
    await input.press('Enter');
    await expect(page.locator('.chip')).toHaveCount(1);
    await expect(page.locator('.chip')).toContainText('Noir');
  });
});

test.describe('modal dialog', () => {
  test('Escape closes it; a click outside its box closes it, a click inside does not', async ({ page, host }) => {
    await harness(page, host, 'control=dialog');
    const dialog = page.getByRole('dialog', { name: 'Dialog' });
    await page.getByRole('button', { name: 'Open' }).click();
    await expect(dialog).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();

    await page.getByRole('button', { name: 'Open' }).click();
    await page.getByText('Inside').click();
    await expect(dialog).toBeVisible();
    await page.mouse.click(5, 5);
    await expect(dialog).toBeHidden();
  });
});
