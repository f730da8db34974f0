// Numbers typed in the editors and the filter panel, on the loopback host against the real core:
// a text that does not read as a number is marked and sent to no command, and the stored value
// survives; the forms people type amounts in are read.
import type { Locator, Page } from '@playwright/test';
import { expect, test, type Host } from './host';
import { call, callLog, editionId, openWork, saveWork, sent, sqlite, workId, type CallLog } from './work-fixture';

const FILM = workId(1);
const EDITION = editionId(1);

// A number input takes no text through fill(): the keys go in as a person types them.
async function typeInto(field: Locator, text: string): Promise<void> {
  await field.click();
  await field.press('ControlOrMeta+a');
  await field.press('Backspace');
  await field.pressSequentially(text);
}

async function openPurchase(page: Page, host: Host): Promise<Locator> {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await call(page, 'save_edition', {
    edition: {
      id: EDITION,
      medium: 'Blu-ray',
      nature: 'physical',
      ownership: 'owned',
      eanUpc: '4006680071262',
      purchasePriceCents: 1250,
      currency: 'EUR',
      items: [{ id: workId(900), workId: FILM, cutId: null }],
    },
  });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit edition' }).first().click();
  const editor = page.getByTestId('edition-editor');
  await editor.getByRole('tab', { name: 'Purchase & storage' }).click();
  await expect(editor.getByLabel('Price paid')).toHaveValue('12.50');
  return editor;
}

const storedPrice = (host: Host) => sqlite(host, `SELECT purchase_price_cents, currency FROM edition WHERE id = '${EDITION}'`);

// Nothing carries the field as empty: neither a save nor a lookup.
function sentEmptyPrice(log: CallLog): unknown[] {
  return [...sent(log, 'save_edition'), ...sent(log, 'similar_editions')].filter(
    (c) => (c.body.edition as { purchasePriceCents?: unknown }).purchasePriceCents === null,
  );
}

test('a price that does not read is marked, blocks the save and the lookups, and the stored price stays', async ({ page, host }) => {
  const editor = await openPurchase(page, host);
  const price = editor.getByLabel('Price paid');
  const log = callLog(page);
  for (const text of ['12.505', '1e5', '-3', '12 £', '12.50 USD', 'twelve']) {
    await price.fill(text);
    await expect(price, text).toHaveAttribute('aria-invalid', 'true');
    await expect(editor.getByText('Unexpected format.'), text).toBeVisible();
    await editor.getByRole('button', { name: 'Save', exact: true }).click();
    await page.keyboard.press('Control+s');
    await expect(editor.getByRole('alert')).toHaveText('1 field needs attention.');
    await expect(price, text).toHaveValue(text);
  }
  await page.screenshot({ path: `${process.env.RVH_E2E_OUT ?? '/tmp/reelhaven-e2e-results'}/typed-numbers/price.png` });
  await page.waitForTimeout(600);
  expect(sent(log, 'save_edition')).toEqual([]);
  expect(sent(log, 'similar_editions')).toEqual([]);
  expect(storedPrice(host)).toEqual(['1250|EUR']);

  // The forms people type, sign or code before or after, are read and saved.
  await price.fill('12.90 €');
  await expect(editor.getByText('Unexpected format.')).toHaveCount(0);
  await editor.getByRole('button', { name: 'Save', exact: true }).click();
  await expect.poll(() => storedPrice(host)).toEqual(['1290|EUR']);
  expect(sentEmptyPrice(log)).toEqual([]);
});

test('a price beyond what the core reads is marked and sent neither to the save nor to the lookup', async ({ page, host }) => {
  const editor = await openPurchase(page, host);
  const price = editor.getByLabel('Price paid');
  await price.fill('');
  const log = callLog(page);
  await price.pressSequentially('99999999999999999999', { delay: 30 });
  await expect(editor.getByText('Out of range.')).toBeVisible();
  await page.keyboard.press('Control+s');
  await page.waitForTimeout(600);
  expect(sent(log, 'save_edition')).toEqual([]);
  const beyond = sent(log, 'similar_editions').filter(
    (c) => !Number.isSafeInteger((c.body.edition as { purchasePriceCents: unknown }).purchasePriceCents ?? 0),
  );
  expect(beyond).toEqual([]);
  // The form keeps working once the text reads again.
  await price.fill('€13');
  await expect(editor.getByText('Out of range.')).toHaveCount(0);
  await page.keyboard.press('Control+s');
  await expect.poll(() => storedPrice(host)).toEqual(['1300|EUR']);
});

test('a year or runtime the input cannot read is marked, nothing is saved, and the stored ones stay', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1997, extra: { runtimeMin: 95 } });
  await openWork(page, host, FILM);
  await page.getByRole('button', { name: 'Edit movie' }).click();
  const editor = page.locator('[data-slot="edit-work"]');
  const year = editor.getByLabel('Year', { exact: true });
  const runtime = editor.getByLabel('Runtime (min)');
  await expect(year).toHaveValue('1997');
  const log = callLog(page);
  for (const [yearText, runtimeText] of [['1997e', '95e'], ['1e', '--95'], ['--1997', '9e5e']]) {
    await typeInto(year, yearText as string);
    await typeInto(runtime, runtimeText as string);
    await expect(year).toHaveAttribute('aria-invalid', 'true');
    await expect(runtime).toHaveAttribute('aria-invalid', 'true');
    await expect(editor.getByText('Unexpected format.')).toHaveCount(2);
    await page.keyboard.press('Control+s');
    await expect(editor.getByRole('alert')).toHaveText('2 fields need attention.');
  }
  await page.screenshot({ path: `${process.env.RVH_E2E_OUT ?? '/tmp/reelhaven-e2e-results'}/typed-numbers/year.png` });
  await page.waitForTimeout(600);
  expect(sent(log, 'save_work')).toEqual([]);
  expect(sent(log, 'similar_works').filter((c) => (c.body.work as { year: unknown }).year === null)).toEqual([]);
  expect(sqlite(host, `SELECT year, runtime_min FROM work WHERE id = '${FILM}'`)).toEqual(['1997|95']);

  // An emptied field is no error: it clears the runtime, and the year reads again.
  await typeInto(year, '1998');
  await runtime.fill('');
  await expect(editor.getByText('Unexpected format.')).toHaveCount(0);
  await page.keyboard.press('Control+s');
  await expect.poll(() => sqlite(host, `SELECT year, runtime_min IS NULL FROM work WHERE id = '${FILM}'`)).toEqual(['1998|1']);
});

test('a year range the filter panel cannot read is marked and leaves the filter as it was', async ({ page, host }) => {
  await page.goto(host.url);
  await saveWork(page, { id: FILM, title: 'Heat', year: 1995 });
  await saveWork(page, { id: workId(2), title: 'Ran', year: 1985 });
  await page.goto(host.url);
  await page.getByRole('button', { name: 'Filters' }).click();
  const panel = page.getByRole('complementary', { name: 'Filters' });
  const from = panel.getByRole('spinbutton', { name: 'From' });
  await from.fill('1990');
  await expect(page.getByTestId('library-count')).toHaveText('1 title');
  const log = callLog(page);
  await from.press('End');
  await from.pressSequentially('e');
  await expect(from).toHaveAttribute('aria-invalid', 'true');
  await page.waitForTimeout(600);
  const emptied = sent(log, 'library_ids').filter((c) => (c.body.query as { filters: { yearFrom: unknown } }).filters.yearFrom !== 1990);
  expect(emptied).toEqual([]);
  await expect(page.getByTestId('library-count')).toHaveText('1 title');
  await typeInto(from, '1980');
  await expect(from).not.toHaveAttribute('aria-invalid', 'true');
  await expect(page.getByTestId('library-count')).toHaveText('2 titles');
});
