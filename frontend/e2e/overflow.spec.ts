// Every page and the main dialogs with long data — 300-character titles and notes, 40 tags, a
// 200-character path — at 800 and 1280 px, in a dark and a light theme: no text box or table cell
// runs out of its container, no text runs out of its box, no two controls overlap, no button keeps
// the browser's own look. The pictures taken are the test's output (under its results folder).
import type { Page, TestInfo } from '@playwright/test';
import { expect, test } from './host';
import { anyId, call, editionId, workId } from './work-fixture';

const FILM = workId(1);
const long = (word: string, length: number) => Array.from({ length: Math.ceil(length / (word.length + 1)) }, () => word).join(' ').slice(0, length);
const TITLE = long('Interminable', 300);
const NOTES = `${long('impression', 200)} ${'x'.repeat(100)}`;
const PATH = `/media/${'archive/'.repeat(23)}film.mkv`.slice(0, 200);

async function longLibrary(page: Page): Promise<void> {
  const tags = Array.from({ length: 40 }, (_, i) => anyId(0x7a90, i + 1));
  for (const [i, id] of tags.entries())
    await call(page, 'save_tag', { tag: { id, name: `tag number ${i + 1} of many`, color: null, createdAt: 0, updatedAt: 0 } });
  await call(page, 'save_work', {
    work: {
      id: FILM,
      kind: 'movie',
      originalTitle: TITLE,
      year: 1995,
      overview: NOTES,
      notes: NOTES,
      tagIds: tags,
      releases: [{ id: anyId(0x4e1e, 1), date: '1995-12-15', country: 'GS', kind: 'theatrical', note: NOTES.slice(0, 120) }],
      viewings: [{ id: anyId(0x7e00, 1), watchedOn: '2024-05-01', editionId: null, rating: 8, notes: NOTES }],
    },
    imports: [],
  });
  await call(page, 'save_edition', {
    edition: {
      id: editionId(1),
      label: TITLE.slice(0, 120),
      medium: 'Blu-ray',
      nature: 'physical',
      ownership: 'owned',
      notes: NOTES,
      tagIds: tags,
      items: [{ id: anyId(0x17e0, 1), workId: FILM, cutId: null }],
      files: [{ id: anyId(0xf11e, 1), role: 'main', container: 'Matroska', sizeBytes: 1_000_000, currentName: PATH.split('/').pop(), locations: [{ id: anyId(0x10c0, 1), volume: null, path: PATH }], workIds: [] }],
    },
  });
}

// What runs out: a text box or a cell beyond its parent, a text beyond its own box, two controls
// over each other. Menus and dialogs' backdrops are out of the flow and left out.
function findOverflows(): string[] {
  const found: string[] = [];
  // Under an open modal dialog the page is inert: only the dialog is looked at.
  const scope: ParentNode = document.querySelector('dialog[open]') ?? document;
  const visible = (el: Element) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none';
  };
  const name = (el: Element) =>
    `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${[...el.classList].filter((c) => !c.startsWith('svelte-')).map((c) => `.${c}`).join('')}` +
    ` “${(el.textContent ?? (el as HTMLInputElement).value ?? '').trim().slice(0, 30)}”`;
  const clipped = (el: Element) => {
    for (let p = el.parentElement; p; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX !== 'visible') return true;
    }
    return false;
  };
  for (const el of scope.querySelectorAll('input:not([type=checkbox]):not([type=radio]):not([type=range]), select, textarea, td, th, [role=cell]')) {
    if (!visible(el)) continue;
    const r = el.getBoundingClientRect();
    // Against every box around it up to the first that scrolls or clips: a cell of a grid too.
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const box = p.getBoundingClientRect();
      if (r.right > box.right + 1 || r.left < box.left - 1) {
        found.push(`${name(el)} runs out of ${name(p)}`);
        break;
      }
      if (getComputedStyle(p).overflowX !== 'visible') break;
    }
  }
  for (const el of scope.querySelectorAll('p, h1, h2, h3, td, li, label, button, span')) {
    if (!visible(el)) continue;
    const s = getComputedStyle(el);
    if (s.overflowX !== 'visible' || s.textOverflow === 'ellipsis' || s.display === 'inline') continue;
    if (el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0 && !clipped(el)) found.push(`${name(el)} runs out of its box`);
  }
  // A button left to the browser's own grey outset look has no style of the theme.
  for (const el of scope.querySelectorAll('button')) {
    if (visible(el) && getComputedStyle(el).borderTopStyle === 'outset') found.push(`${name(el)} has the browser's own style`);
  }
  const controls = [...scope.querySelectorAll('button, input, select, textarea')].filter(
    (el) => visible(el) && !el.closest('[role=menu], [role=listbox], [role=tooltip]'),
  );
  const rects = controls.map((el) => el.getBoundingClientRect());
  for (let i = 0; i < controls.length; i++)
    for (let j = i + 1; j < controls.length; j++) {
      const a = rects[i] as DOMRect;
      const b = rects[j] as DOMRect;
      const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      const ci = controls[i] as Element;
      const cj = controls[j] as Element;
      if (x > 2 && y > 2 && !ci.contains(cj) && !cj.contains(ci)) found.push(`${name(ci)} overlaps ${name(cj)}`);
    }
  return [...new Set(found)];
}

async function look(page: Page, info: TestInfo, shot: string): Promise<string[]> {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: info.outputPath(`${shot}.png`), fullPage: true });
  return (await page.evaluate(findOverflows)).map((f) => `${shot}: ${f}`);
}

const main = (page: Page, name: string) =>
  page.getByRole('navigation', { name: 'Main' }).getByRole('button', { name, exact: true }).click();

for (const theme of ['dark', 'light'] as const)
  for (const width of [800, 1280])
    test(`long data at ${width} px in the ${theme} theme overflows nothing`, async ({ page, host }, info) => {
      test.setTimeout(120_000);
      await page.setViewportSize({ width, height: 800 });
      await page.goto(host.url);
      await call(page, 'set_theme', { theme });
      await longLibrary(page);
      const found: string[] = [];
      const tag = `${theme}-${width}`;

      await page.goto(host.url);
      await expect(page.locator(`[data-work="${FILM}"]`)).toBeVisible();
      found.push(...(await look(page, info, `${tag}-library`)));
      await page.getByRole('button', { name: /^Filters/ }).click();
      await page.locator(`[data-work="${FILM}"]`).click({ modifiers: ['Control'] });
      found.push(...(await look(page, info, `${tag}-library-filters-selection`)));
      await page.keyboard.press('Escape');

      await page.locator(`[data-work="${FILM}"]`).click();
      await expect(page.locator(`[data-work-page="${FILM}"]`)).toBeVisible();
      found.push(...(await look(page, info, `${tag}-work`)));
      await page.locator('[data-viewing]').first().click();
      found.push(...(await look(page, info, `${tag}-viewing-dialog`)));
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: 'Edit movie' }).click();
      found.push(...(await look(page, info, `${tag}-work-editor`)));
      await page.getByRole('tab', { name: /^Viewings/ }).click();
      await page.locator('[data-slot="edit-work"] .fold').first().click();
      found.push(...(await look(page, info, `${tag}-work-editor-viewings`)));
      await page.getByRole('button', { name: 'Cancel', exact: true }).click();

      await page.getByRole('button', { name: 'Edit edition' }).click();
      await expect(page.getByTestId('edition-editor')).toBeVisible();
      found.push(...(await look(page, info, `${tag}-edition-editor`)));
      await page.getByTestId('edition-editor').getByRole('button', { name: 'Cancel', exact: true }).click();

      await main(page, 'Diary');
      await expect(page.locator('[data-viewing]').first()).toBeVisible();
      found.push(...(await look(page, info, `${tag}-diary`)));
      await main(page, 'Statistics');
      found.push(...(await look(page, info, `${tag}-statistics`)));
      await main(page, 'Settings');
      for (const section of ['location', 'export', 'about']) {
        // A narrow window lists the sections in a drop-down instead.
        if (width < 1050) await page.locator('#settings-section').selectOption(section);
        else await page.locator(`[data-section="${section}"]`).click();
        found.push(...(await look(page, info, `${tag}-settings-${section}`)));
      }
      expect(found).toEqual([]);
    });
