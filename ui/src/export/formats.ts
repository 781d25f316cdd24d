// The export formats: one table for the search page's menu and the export window's choice.
export type ExportFormat = 'html' | 'pdf' | 'docx' | 'csv' | 'xls' | 'text'
export type SearchTab = 'todo' | 'note'

// `label`, `hint` and `mark` are the search page's; `windowLabel` and `windowHint` the export window's.
export const EXPORT_FORMATS: Record<ExportFormat, { label: string; hint: string; mark: string; extension: string; windowLabel: string; windowHint: string }> = {
  html: { label: 'HTML 网页', hint: '.html · 保留图片和样式', mark: 'HTML', extension: 'html', windowLabel: 'HTML 图文文档', windowHint: '保留图片和文字样式，可离线阅读' },
  pdf: { label: 'PDF 文档', hint: '.pdf · 便于打印和分享', mark: 'PDF', extension: 'pdf', windowLabel: 'PDF 文档', windowHint: '保留图片和排版，适合阅读和打印' },
  docx: { label: 'Word 文档', hint: '.docx · Microsoft Word', mark: 'DOC', extension: 'docx', windowLabel: 'Word 文档', windowHint: '保留图片和基本文字样式，可继续编辑' },
  csv: { label: 'CSV 表格', hint: '.csv · 通用表格', mark: 'CSV', extension: 'csv', windowLabel: '表格文件', windowHint: '适合整理和统计，可直接用 Excel 打开' },
  xls: { label: 'Excel 工作簿', hint: '.xls · Microsoft Excel', mark: 'XLS', extension: 'xls', windowLabel: 'Excel 工作簿', windowHint: '适合用 Microsoft Excel 打开' },
  text: { label: '纯文本清单', hint: '.txt · 便于阅读', mark: 'TXT', extension: 'txt', windowLabel: '文本文档', windowHint: '任何电脑都能直接打开，适合阅读和留存' },
}
export const FORMAT_ORDER: Record<SearchTab, ExportFormat[]> = {
  note: ['html', 'pdf', 'docx', 'csv', 'xls', 'text'],
  todo: ['csv', 'xls', 'html', 'pdf', 'docx', 'text'],
}
export const DEFAULT_FORMAT: Record<SearchTab, ExportFormat> = { note: 'html', todo: 'csv' }
// The export window offers the table's own order for both kinds.
export const WINDOW_FORMATS: readonly ExportFormat[] = ['html', 'pdf', 'docx', 'csv', 'xls', 'text']
