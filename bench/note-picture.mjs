// The benchmarks' notes: a new note of the given kind, saved, with one stored picture that every
// picture node of the measured document shows.
import { js } from '../tests/e2e/account-fixture.mjs';
import { png } from '../tests/e2e/png.mjs';

export async function noteWithPicture(page, title, kind = 'plain') {
  const noteId = await page.evaluate(`(async () => {
    const app = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('app');
    const note = app.addNoteCategory(${js(title)}, ${js(kind)});
    await app.saveContentNow();
    return note.id;
  })()`);
  const bytes = png(400, 300);
  const begun = await page.invoke('begin_note_attachment_upload', { expectedSize: bytes.length });
  await page.invoke('append_note_attachment_upload', { uploadId: begun.value, offset: 0, base64Data: bytes.toString('base64') });
  const finished = await page.invoke('finish_note_attachment_upload', {
    uploadId: begun.value, categoryId: noteId, fileName: '基准.png', mimeType: 'image/png', expectedSize: bytes.length, width: 400, height: 300, context: { imageIds: [] },
  });
  if (!finished.ok) throw new Error(`the picture was not stored: ${JSON.stringify(finished)}`);
  return [noteId, finished.value.id];
}
