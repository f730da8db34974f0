// "Export for Letterboxd…": the save dialog, the export and the notice; shared by the diary page and
// the settings' export section.
import { api } from './api';
import { exportFileName, folderOf, type DiaryExportChoice } from './diary';
import type { Messages } from './i18n';
import { saveDialog } from './transport';

/** The notice of a finished export, or null when the dialog was cancelled. */
export async function exportDiaryForLetterboxd(year: DiaryExportChoice, m: Messages): Promise<string | null> {
  const path = await saveDialog({
    title: m.diaryPage.exportMenu,
    defaultPath: exportFileName(year, { all: m.diaryPage.all, undated: m.diaryPage.undatedName }),
    filters: [{ name: 'CSV', extensions: ['csv'] }],
  });
  if (!path) return null;
  const done = (await api.exportDiary({ path, year })) as { viewings: number; files: string[] };
  const first = done.files[0] ?? path;
  return m.diaryPage.exported(done.viewings, done.files.length, done.files.length > 1 ? folderOf(first) : first);
}
