// ── Texts that reached the screen half translated ───────────────────────────────────
// Merged after the override (lang.js), the same way: a new key comes after the keys
// before it. Rows of texts the pass translates, and of texts shown through L() whose
// French, Russian and Chinese forms would otherwise fall back to English; the English
// rows of the storage notices serve the toast, which looks its text up again when shown.
const I18N_MORE = {
  en: {
    "يوم السداد": "Payment date",
    "تسجيل": "Record",
    "حذف دفعة إيجار": "Delete rent payment",
    "مفيش موظفين لسه. دوس إضافة موظف.": "No employees yet. Press Add employee.",
    "ورق الإيصال": "Receipt paper",
    "رول 80 مم": "80 mm roll",
    "رول 58 مم": "58 mm roll",
    "البيانات المحفوظة كانت تالفة، فاتحفظت نسخة منها على جنب وبدأنا من جديد.": "The stored data was damaged; a copy was set aside and a new record started.",
    "البيانات المحفوظة تالفة ومش هتتغير لحد ما تتصلح. نزّل نسخة احتياطية.": "The stored data is damaged and will be left as it is. Download a backup.",
    "مش قادر أقرا البيانات المحفوظة على الجهاز ده، فمفيش حاجة هتتحفظ. اقفل البرنامج وافتحه تاني.": "The stored data could not be read, so nothing will be saved. Close the program and open it again.",
    "البيانات مش بتتحفظ على الجهاز ده دلوقتي. نزّل نسخة احتياطية حالا.": "Your data could not be saved on this computer. Download a backup now.",
  },
  fr: {
    "يوم السداد": "Date du paiement",
    "تسجيل": "Enregistrer",
    "حذف دفعة إيجار": "Supprimer le paiement du loyer",
    "مفيش موظفين لسه. دوس إضافة موظف.": "Aucun employé pour l’instant. Appuyez sur Ajouter un employé.",
    "ورق الإيصال": "Papier du ticket",
    "رول 80 مم": "Rouleau 80 mm",
    "رول 58 مم": "Rouleau 58 mm",
    "البيانات المحفوظة كانت تالفة، فاتحفظت نسخة منها على جنب وبدأنا من جديد.": "Les données enregistrées étaient endommagées : une copie a été mise de côté et un nouveau dossier commence.",
    "البيانات المحفوظة تالفة ومش هتتغير لحد ما تتصلح. نزّل نسخة احتياطية.": "Les données enregistrées sont endommagées et resteront telles quelles. Téléchargez une sauvegarde.",
    "مش قادر أقرا البيانات المحفوظة على الجهاز ده، فمفيش حاجة هتتحفظ. اقفل البرنامج وافتحه تاني.": "Impossible de lire les données enregistrées : rien ne sera enregistré. Fermez le programme et rouvrez-le.",
    "البيانات مش بتتحفظ على الجهاز ده دلوقتي. نزّل نسخة احتياطية حالا.": "Vos données ne s’enregistrent pas sur cet ordinateur. Téléchargez une sauvegarde maintenant.",
  },
  ru: {
    "يوم السداد": "Дата оплаты",
    "تسجيل": "Записать",
    "حذف دفعة إيجار": "Удалить оплату аренды",
    "مفيش موظفين لسه. دوس إضافة موظف.": "Сотрудников пока нет. Нажмите «Добавить сотрудника».",
    "ورق الإيصال": "Бумага для чека",
    "رول 80 مم": "Рулон 80 мм",
    "رول 58 مم": "Рулон 58 мм",
    "البيانات المحفوظة كانت تالفة، فاتحفظت نسخة منها على جنب وبدأنا من جديد.": "Сохранённые данные были повреждены: копия отложена, начата новая запись.",
    "البيانات المحفوظة تالفة ومش هتتغير لحد ما تتصلح. نزّل نسخة احتياطية.": "Сохранённые данные повреждены и останутся без изменений. Скачайте резервную копию.",
    "مش قادر أقرا البيانات المحفوظة على الجهاز ده، فمفيش حاجة هتتحفظ. اقفل البرنامج وافتحه تاني.": "Не удалось прочитать сохранённые данные, поэтому ничего не будет сохранено. Закройте программу и откройте её снова.",
    "البيانات مش بتتحفظ على الجهاز ده دلوقتي. نزّل نسخة احتياطية حالا.": "Данные сейчас не сохраняются на этом компьютере. Скачайте резервную копию прямо сейчас.",
  },
  zh: {
    "يوم السداد": "付款日期",
    "تسجيل": "记录",
    "حذف دفعة إيجار": "删除租金付款",
    "مفيش موظفين لسه. دوس إضافة موظف.": "还没有员工。点击“添加员工”。",
    "ورق الإيصال": "小票纸张",
    "رول 80 مم": "80 毫米卷纸",
    "رول 58 مم": "58 毫米卷纸",
    "البيانات المحفوظة كانت تالفة، فاتحفظت نسخة منها على جنب وبدأنا من جديد.": "保存的数据已损坏：已另存一份副本，并重新开始记录。",
    "البيانات المحفوظة تالفة ومش هتتغير لحد ما تتصلح. نزّل نسخة احتياطية.": "保存的数据已损坏，将保持原样。请下载备份。",
    "مش قادر أقرا البيانات المحفوظة على الجهاز ده، فمفيش حاجة هتتحفظ. اقفل البرنامج وافتحه تاني.": "无法读取保存的数据，因此不会保存任何内容。请关闭程序后重新打开。",
    "البيانات مش بتتحفظ على الجهاز ده دلوقتي. نزّل نسخة احتياطية حالا.": "数据目前无法保存在这台电脑上。请立即下载备份。",
  },
};
