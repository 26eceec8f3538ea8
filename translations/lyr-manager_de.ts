<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>lyr::CAboutBox</name>
    <message>
        <source>TORVI LYR INFORMATION</source>
        <translation>TORVI LYR INFORMATION</translation>
    </message>
</context>
<context>
    <name>lyr::CBurnListBase</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
</context>
<context>
    <name>lyr::CBurnProgressDlg</name>
    <message>
        <source>Burning</source>
        <translation>Brennen</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Ready...</source>
        <translation>Bereit …</translation>
    </message>
    <message>
        <source>Current step: %1</source>
        <translation>Aktueller Schritt: %1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>User abort!</source>
        <translation>Vom Benutzer abgebrochen!</translation>
    </message>
</context>
<context>
    <name>lyr::CConfirmDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>lyr::CCopyBurnPanel</name>
    <message>
        <source>Copy/Burn panel</source>
        <translation>Kopieren/Brennen</translation>
    </message>
    <message>
        <source>Data CD</source>
        <translation>Daten-CD</translation>
    </message>
    <message>
        <source>Audio CD</source>
        <translation>Audio-CD</translation>
    </message>
    <message>
        <source>HDD</source>
        <translation>Festplatte</translation>
    </message>
</context>
<context>
    <name>lyr::CDlgBurnAudio</name>
    <message>
        <source>Total Time: 00m:00s</source>
        <translation>Gesamtzeit: 00m:00s</translation>
    </message>
    <message>
        <source>Total Time: %1m:%2s</source>
        <translation>Gesamtzeit: %1m:%2s</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Tracks</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Total time</source>
        <translation>Gesamtzeit</translation>
    </message>
</context>
<context>
    <name>lyr::CDlgBurnData</name>
    <message>
        <source>WAVE Format</source>
        <translation>WAVE-Format</translation>
    </message>
    <message>
        <source>BWF Format</source>
        <translation>BWF-Format</translation>
    </message>
    <message>
        <source>RAW Format</source>
        <translation>RAW-Format</translation>
    </message>
    <message>
        <source>Up One Level</source>
        <translation>Eine Ebene höher</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Volume label:</source>
        <translation>Datenträgerbezeichnung:</translation>
    </message>
    <message>
        <source>PCM files:</source>
        <translation>PCM-Dateien:</translation>
    </message>
    <message>
        <source>MPEG files:</source>
        <translation>MPEG-Dateien:</translation>
    </message>
    <message>
        <source>Output SHA1</source>
        <translation>SHA1 ausgeben</translation>
    </message>
    <message>
        <source>Disc size:</source>
        <translation>Disc-Größe:</translation>
    </message>
    <message>
        <source>Total size: %1 MB</source>
        <translation>Gesamtgröße: %1 MB</translation>
    </message>
    <message>
        <source>My CD</source>
        <translation>Meine CD</translation>
    </message>
    <message>
        <source>Folder on the disc</source>
        <translation>Ordner auf der Disc</translation>
    </message>
    <message>
        <source>Disc layout</source>
        <translation>Aufbau der Disc</translation>
    </message>
    <message>
        <source>Disc used</source>
        <translation>Belegung der Disc</translation>
    </message>
</context>
<context>
    <name>lyr::CDlgCopyHDD</name>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>The folder above this one</source>
        <translation>Der übergeordnete Ordner</translation>
    </message>
    <message>
        <source>WAVE Format</source>
        <translation>WAVE-Format</translation>
    </message>
    <message>
        <source>BWF Format</source>
        <translation>BWF-Format</translation>
    </message>
    <message>
        <source>RAW Format</source>
        <translation>RAW-Format</translation>
    </message>
    <message>
        <source>Output SHA1</source>
        <translation>SHA1 ausgeben</translation>
    </message>
    <message>
        <source>%1 could not be made: %2</source>
        <translation>%1 konnte nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>Name of the new folder:</source>
        <translation>Name des neuen Ordners:</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>Folder contents</source>
        <translation>Ordnerinhalt</translation>
    </message>
    <message>
        <source>Free: %1</source>
        <translation>Frei: %1</translation>
    </message>
    <message>
        <source>PCM:</source>
        <translation>PCM:</translation>
    </message>
    <message>
        <source>MPEG:</source>
        <translation>MPEG:</translation>
    </message>
</context>
<context>
    <name>lyr::CEmptyState</name>
    <message>
        <source>Connect the LYR to this computer with its USB cable and switch it on.
It is found by itself within a few seconds; its recordings then show here.
A LYR that is plugged in but not found: unplug it and plug it in again.</source>
        <translation>Verbinden Sie den LYR über sein USB-Kabel mit diesem Computer und schalten Sie ihn ein.
Er wird innerhalb weniger Sekunden von selbst gefunden; seine Aufnahmen erscheinen dann hier.
Wird ein angesteckter LYR nicht gefunden: abziehen und erneut anstecken.</translation>
    </message>
</context>
<context>
    <name>lyr::CFileTypePage</name>
    <message>
        <source>FILE TYPE</source>
        <translation>DATEITYP</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Sampling F</source>
        <translation>Abtastrate</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>Bitrate</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>File ext.</source>
        <translation>Dateiendung</translation>
    </message>
    <message>
        <source>file name</source>
        <translation>Der Dateiname</translation>
    </message>
    <message>
        <source>file extension</source>
        <translation>Die Dateiendung</translation>
    </message>
    <message>
        <source>The %1 &quot;%2&quot; cannot be sent: it takes only printable Latin-1 characters.</source>
        <translation>%1 „%2“ kann nicht gesendet werden: Erlaubt sind nur druckbare Latin-1-Zeichen.</translation>
    </message>
</context>
<context>
    <name>lyr::CFirmwareUpdateRunner</name>
    <message>
        <source>UPDATE FIRMWARE</source>
        <translation>FIRMWARE AKTUALISIEREN</translation>
    </message>
    <message>
        <source>Writing the firmware</source>
        <translation>Firmware wird geschrieben</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>The recorder&apos;s firmware %1 is replaced by the image of %2 (%3 bytes).</source>
        <translation>Die Firmware %1 des Aufnahmegeräts wird durch das Abbild aus %2 (%3 Bytes) ersetzt.</translation>
    </message>
    <message>
        <source>Do not unplug the recorder before the update ends.</source>
        <translation>Ziehen Sie das Aufnahmegerät nicht ab, bevor die Aktualisierung beendet ist.</translation>
    </message>
    <message>
        <source>Verifying the firmware</source>
        <translation>Firmware wird geprüft</translation>
    </message>
</context>
<context>
    <name>lyr::CIngestPanel</name>
    <message>
        <source>Ingest</source>
        <translation>Archivierung</translation>
    </message>
    <message>
        <source>Recorders</source>
        <translation>Rekorder</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Recordings waiting</source>
        <translation>Wartende Aufnahmen</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>Last error</source>
        <translation>Letzter Fehler</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>D&amp;urchsuchen...</translation>
    </message>
    <message>
        <source>Folde&amp;r:</source>
        <translation>&amp;Ordner:</translation>
    </message>
    <message>
        <source>Broadcast W&amp;AVE</source>
        <translation>Broadcast &amp;WAVE</translation>
    </message>
    <message>
        <source>Raw &amp;MPEG</source>
        <translation>Rohes &amp;MPEG</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Format:</translation>
    </message>
    <message>
        <source>Bag&amp;It package</source>
        <translation>Bag&amp;It-Paket</translation>
    </message>
    <message>
        <source>SHA-&amp;1 files</source>
        <translation>SHA-&amp;1-Dateien</translation>
    </message>
    <message>
        <source>&amp;Delete after verify</source>
        <translation>Nach Prüfung &amp;löschen</translation>
    </message>
    <message>
        <source>Source-&amp;Organization:</source>
        <translation>&amp;Einrichtung (Source-Organization):</translation>
    </message>
    <message>
        <source>&amp;Contact-Name:</source>
        <translation>&amp;Kontakt (Contact-Name):</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Sto&amp;p</source>
        <translation>Sto&amp;ppen</translation>
    </message>
    <message>
        <source>Custody &amp;log (latest entries):</source>
        <translation>&amp;Nachweisprotokoll (neueste Einträge):</translation>
    </message>
    <message>
        <source>Custody log</source>
        <translation>Nachweisprotokoll</translation>
    </message>
    <message>
        <source>The recorder in this window is in use (a copy, a delete, a burn or playback). Start the ingest when that has ended.</source>
        <translation>Der Rekorder dieses Fensters wird gerade benutzt (Kopieren, Löschen, Brennen oder Wiedergabe). Starten Sie die Archivierung, wenn das beendet ist.</translation>
    </message>
    <message>
        <source>This window let go of its recorder (as Safely Remove does) so that the station ingests it with the others; File &gt; Connect uses it here again after the ingest.</source>
        <translation>Dieses Fenster hat seinen Rekorder freigegeben (wie „Sicher entfernen“), damit die Station ihn mit den anderen archiviert; Datei &gt; Verbinden benutzt ihn nach der Archivierung wieder hier.</translation>
    </message>
    <message>
        <source>A recorder was plugged in while the station runs: this window let go of it so that the station ingests it.</source>
        <translation>Ein Rekorder wurde angeschlossen, während die Station läuft: Dieses Fenster hat ihn freigegeben, damit die Station ihn archiviert.</translation>
    </message>
    <message>
        <source>Starting...</source>
        <translation>Wird gestartet...</translation>
    </message>
    <message>
        <source>The station did not start: %1</source>
        <translation>Die Station ist nicht gestartet: %1</translation>
    </message>
    <message>
        <source>Ingesting into %1.</source>
        <translation>Archivierung nach %1.</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>Angehalten.</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
    <message>
        <source>Progress of %1</source>
        <translation>Fortschritt von %1</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Copying</source>
        <translation>Kopiert</translation>
    </message>
    <message>
        <source>Verifying</source>
        <translation>Prüft</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Fehlgeschlagen</translation>
    </message>
    <message>
        <source>Gone</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>Choose the archive folder, then Start.</source>
        <translation>Wählen Sie den Archivordner, dann Starten.</translation>
    </message>
    <message>
        <source>Archive folder</source>
        <translation>Archivordner</translation>
    </message>
</context>
<context>
    <name>lyr::CKVBBurnPage</name>
    <message>
        <source>Recorder:</source>
        <translation>Brenner:</translation>
    </message>
    <message>
        <source>Burn</source>
        <translation>Brennen</translation>
    </message>
</context>
<context>
    <name>lyr::CListCtrlBurnData</name>
    <message>
        <source>FOLDER</source>
        <translation>ORDNER</translation>
    </message>
    <message>
        <source>Are you sure to remove the &quot;%1&quot; folder?</source>
        <translation>Soll der Ordner „%1“ wirklich entfernt werden?</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>the path can&apos;t be found!</source>
        <translation>Der Pfad wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>The name can&apos;t have one of the chars \ / : * ? &quot; &lt; &gt; |</source>
        <translation>Der Name darf keines der Zeichen \ / : * ? &quot; &lt; &gt; | enthalten</translation>
    </message>
    <message>
        <source>Can&apos;t rename &quot;%1&quot;:The name is in used. Please choose another name.</source>
        <translation>„%1“ kann nicht umbenannt werden: Der Name ist bereits vergeben. Bitte wählen Sie einen anderen Namen.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Umbenennen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
</context>
<context>
    <name>lyr::CLocalFileList</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>(this folder does not answer)</source>
        <translation>(dieser Ordner antwortet nicht)</translation>
    </message>
</context>
<context>
    <name>lyr::CLocationCombo</name>
    <message>
        <source> (not answering)</source>
        <translation> (antwortet nicht)</translation>
    </message>
</context>
<context>
    <name>lyr::CMachineInfoPage</name>
    <message>
        <source>MACHINE INFORMATION</source>
        <translation>GERÄTEINFORMATION</translation>
    </message>
    <message>
        <source>Software version</source>
        <translation>Softwareversion</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Speicher</translation>
    </message>
    <message>
        <source>%1 GB, Free %2 MB - Used %3 MB</source>
        <translation>%1 GB, frei %2 MB – belegt %3 MB</translation>
    </message>
    <message>
        <source>Hardware version: V%1
MCU version: V%2.%3</source>
        <translation>Hardwareversion: V%1
MCU-Version: V%2.%3</translation>
    </message>
</context>
<context>
    <name>lyr::CMainFrame</name>
    <message>
        <source>No LYR found</source>
        <translation>Kein LYR gefunden</translation>
    </message>
    <message>
        <source>LYR Connected</source>
        <translation>LYR verbunden</translation>
    </message>
    <message>
        <source>LYR released: it may be unplugged now (File &gt; Connect uses it again)</source>
        <translation>LYR freigegeben: Er kann jetzt abgezogen werden (Datei &gt; Verbinden nutzt ihn wieder)</translation>
    </message>
    <message>
        <source>Access LYR error, Please run with Administrator authority</source>
        <translation>Fehler beim Zugriff auf den LYR. Bitte mit Administratorrechten starten</translation>
    </message>
    <message>
        <source>Access LYR error: this user may not read and write the LYR&apos;s disk. Install the udev rule 70-lyr-recorder.rules (it gives access to the user at the desktop and to the group plugdev) or add this user to the group plugdev, then plug the LYR in again</source>
        <translation>Fehler beim Zugriff auf den LYR: Dieser Benutzer darf den Datenträger des LYR nicht lesen und beschreiben. Installieren Sie die udev-Regel 70-lyr-recorder.rules (sie gibt dem Benutzer am Desktop und der Gruppe plugdev Zugriff) oder nehmen Sie diesen Benutzer in die Gruppe plugdev auf und stecken Sie den LYR dann erneut an</translation>
    </message>
    <message>
        <source>The LYR is in use by another program, Please close it and plug the LYR in again</source>
        <translation>Der LYR wird von einem anderen Programm verwendet. Bitte schließen Sie es und stecken Sie den LYR erneut an</translation>
    </message>
    <message>
        <source>CURRENT STATUS</source>
        <translation>AKTUELLER STATUS</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Einstellung</translation>
    </message>
    <message>
        <source>Safely Remove</source>
        <translation>Sicher entfernen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>File type</source>
        <translation>Dateityp</translation>
    </message>
    <message>
        <source>Date &amp;&amp; time</source>
        <translation>Datum &amp;&amp; Uhrzeit</translation>
    </message>
    <message>
        <source>Copy / Burn</source>
        <translation>Kopieren / Brennen</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>E&amp;xtras</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Formatieren</translation>
    </message>
    <message>
        <source>Machine information</source>
        <translation>Geräteinformation</translation>
    </message>
    <message>
        <source>Reset file counter</source>
        <translation>Dateizähler zurücksetzen</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <source>Close all</source>
        <translation>Alle schließen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>Maximieren</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Waiting for the running operation to finish</source>
        <translation>Warte auf das Ende des laufenden Vorgangs</translation>
    </message>
    <message>
        <source>&amp;Ingest</source>
        <translation>&amp;Archivierung</translation>
    </message>
</context>
<context>
    <name>lyr::CPlayerView</name>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Prev</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>FR</source>
        <translation>Zurückspulen</translation>
    </message>
    <message>
        <source>FF</source>
        <translation>Vorspulen</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Add to Burn List</source>
        <translation>Zur Brennliste</translation>
    </message>
    <message>
        <source>Playback speed</source>
        <translation>Wiedergabegeschwindigkeit</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>entry %1</source>
        <translation>Eintrag %1</translation>
    </message>
    <message>
        <source>Copy &amp;&amp; save</source>
        <translation>Kopieren &amp;&amp; speichern</translation>
    </message>
    <message>
        <source>Play	Ctrl + P</source>
        <translation>Wiedergabe	Strg + P</translation>
    </message>
    <message>
        <source>Copy &amp;&amp; Save	Ctrl + C</source>
        <translation>Kopieren &amp;&amp; speichern	Strg + C</translation>
    </message>
    <message>
        <source>Copy all &amp;&amp; Save	Ctrl + A</source>
        <translation>Alle kopieren &amp;&amp; speichern	Strg + A</translation>
    </message>
    <message>
        <source>Add to Burn-list	Ctrl + B</source>
        <translation>Zur Brennliste hinzufügen	Strg + B</translation>
    </message>
    <message>
        <source>Delete	Ctrl + X</source>
        <translation>Löschen	Strg + X</translation>
    </message>
    <message>
        <source>Delete all	Ctrl + D</source>
        <translation>Alle löschen	Strg + D</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>Aufnahmen</translation>
    </message>
    <message>
        <source>Waveform</source>
        <translation>Wellenform</translation>
    </message>
    <message>
        <source>Level meter</source>
        <translation>Pegelanzeige</translation>
    </message>
</context>
<context>
    <name>lyr::CProgressDlg</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Current file: %1</source>
        <translation>Aktuelle Datei: %1</translation>
    </message>
    <message>
        <source>Whole job: %1</source>
        <translation>Gesamter Auftrag: %1</translation>
    </message>
    <message>
        <source>Terminating...</source>
        <translation>Wird beendet …</translation>
    </message>
</context>
<context>
    <name>lyr::CRecordingListCtrl</name>
    <message>
        <source>Sorting: reading the recordings …</source>
        <translation>Sortieren: Aufnahmen werden gelesen …</translation>
    </message>
    <message>
        <source>Sorting: %1 of %2 recordings read …</source>
        <translation>Sortieren: %1 von %2 Aufnahmen gelesen …</translation>
    </message>
</context>
<context>
    <name>lyr::CRecordingListModel</name>
    <message>
        <source>A tick marks a recording played here. Copy and Delete act on the highlighted rows, not on the ticks.</source>
        <translation>Ein Häkchen kennzeichnet eine hier abgespielte Aufnahme. Kopieren und Löschen wirken auf die markierten Zeilen, nicht auf die Häkchen.</translation>
    </message>
    <message>
        <source>Playing</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Index</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Uhrzeit</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Copied to the PC before</source>
        <translation>Bereits auf den PC kopiert</translation>
    </message>
    <message>
        <source>Never copied to the PC</source>
        <translation>Nie auf den PC kopiert</translation>
    </message>
</context>
<context>
    <name>lyr::CSettingDialog</name>
    <message>
        <source>SETTING</source>
        <translation>EINSTELLUNG</translation>
    </message>
    <message>
        <source>Temporary Files</source>
        <translation>Temporäre Dateien</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>Select a folder to be temporary folder</source>
        <translation>Ordner für temporäre Dateien wählen</translation>
    </message>
</context>
<context>
    <name>lyr::CSettingsPage</name>
    <message>
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message>
        <source>   NOT SET</source>
        <translation>   NICHT GESETZT</translation>
    </message>
</context>
<context>
    <name>lyr::CStatusPanel</name>
    <message>
        <source>Remaining time</source>
        <translation>Restzeit</translation>
    </message>
    <message>
        <source>File type</source>
        <translation>Dateityp</translation>
    </message>
    <message>
        <source>Date
Time</source>
        <translation>Datum
Uhrzeit</translation>
    </message>
    <message>
        <source>Memory status
 ver</source>
        <translation>Speicherstatus
 Ver.</translation>
    </message>
    <message>
        <source>CURRENT STATUS</source>
        <translation>AKTUELLER STATUS</translation>
    </message>
    <message>
        <source>Free %1 MB
V%2</source>
        <translation>Frei %1 MB
V%2</translation>
    </message>
</context>
<context>
    <name>lyr::CTimeDatePage</name>
    <message>
        <source>TIME &amp; DATE</source>
        <translation>UHRZEIT &amp; DATUM</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Monat</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Jahr</translation>
    </message>
    <message>
        <source>Hours</source>
        <translation>Stunden</translation>
    </message>
    <message>
        <source>Minutes</source>
        <translation>Minuten</translation>
    </message>
    <message>
        <source>Seconds</source>
        <translation>Sekunden</translation>
    </message>
</context>
<context>
    <name>lyr::CTransferCommands</name>
    <message>
        <source>Copy the highlighted recordings?</source>
        <translation>Die markierten Aufnahmen kopieren?</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source> (incomplete)</source>
        <translation> (unvollständig)</translation>
    </message>
</context>
<context>
    <name>lyr::CoreText</name>
    <message>
        <source>Please wait...</source>
        <translation>Bitte warten …</translation>
    </message>
    <message>
        <source>Are you sure to delete all files selected?</source>
        <translation>Sollen wirklich alle ausgewählten Dateien gelöscht werden?</translation>
    </message>
    <message>
        <source>Would you like to replace the existing file with this one?</source>
        <translation>Soll die vorhandene Datei durch diese ersetzt werden?</translation>
    </message>
    <message>
        <source>Confirm File Replace</source>
        <translation>Ersetzen der Datei bestätigen</translation>
    </message>
    <message>
        <source>Preparing...</source>
        <translation>Vorbereitung …</translation>
    </message>
    <message>
        <source>SHA1 Generating</source>
        <translation>SHA1 wird berechnet</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Wird geladen …</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>There is an error occured in deleting file!</source>
        <translation>Beim Löschen einer Datei ist ein Fehler aufgetreten!</translation>
    </message>
    <message>
        <source>There is no enough place in disk store temporary files.</source>
        <translation>Auf dem Datenträger ist nicht genug Platz für temporäre Dateien.</translation>
    </message>
    <message>
        <source>User Abort!</source>
        <translation>Vom Benutzer abgebrochen!</translation>
    </message>
    <message>
        <source>Burning failed!</source>
        <translation>Brennen fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Burned successfully!</source>
        <translation>Erfolgreich gebrannt!</translation>
    </message>
    <message>
        <source>Downloading files from LYR...</source>
        <translation>Dateien werden vom LYR geladen …</translation>
    </message>
    <message>
        <source>The disk is DVD+RW, Are you sure to ease the disk?
It won&apos;t be possible to recover the deleted data!</source>
        <translation>Die Disc ist eine DVD+RW. Soll sie wirklich gelöscht werden?
Die gelöschten Daten lassen sich nicht wiederherstellen!</translation>
    </message>
    <message>
        <source>The disk is rewritable, Are you sure to ease the disk?
It won&apos;t be possible to recover the deleted data!</source>
        <translation>Die Disc ist wiederbeschreibbar. Soll sie wirklich gelöscht werden?
Die gelöschten Daten lassen sich nicht wiederherstellen!</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source> File</source>
        <translation> Datei</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>FORMAT</source>
        <translation>FORMATIEREN</translation>
    </message>
    <message>
        <source>Formatting will erase all files?
Select &quot;Cancel&quot; or &quot;Yes&quot; + OK</source>
        <translation>Beim Formatieren werden alle Dateien gelöscht!
„Abbrechen“ oder „Ja“ + OK wählen</translation>
    </message>
    <message>
        <source>RESET FILE COUNTER</source>
        <translation>DATEIZÄHLER ZURÜCKSETZEN</translation>
    </message>
    <message>
        <source>Beware resetting can cause overwriting of
 none erased files?
Select &quot;Cancel&quot; or &quot;Yes&quot; + OK</source>
        <translation>Achtung: Das Zurücksetzen kann nicht gelöschte
 Dateien überschreiben!
„Abbrechen“ oder „Ja“ + OK wählen</translation>
    </message>
    <message>
        <source>Open Update File</source>
        <translation>Aktualisierungsdatei öffnen</translation>
    </message>
    <message>
        <source>Update file format is error, please check.</source>
        <translation>Das Format der Aktualisierungsdatei ist fehlerhaft, bitte prüfen.</translation>
    </message>
    <message>
        <source>Memroy is not enough, Update failed.
please contact with the distributor.</source>
        <translation>Nicht genügend Speicher, Aktualisierung fehlgeschlagen.
Bitte wenden Sie sich an den Händler.</translation>
    </message>
    <message>
        <source>Update File read error, please check.</source>
        <translation>Fehler beim Lesen der Aktualisierungsdatei, bitte prüfen.</translation>
    </message>
    <message>
        <source>The machine connected is not a LYR, update failed</source>
        <translation>Das angeschlossene Gerät ist kein LYR, Aktualisierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>The LYR encountered a problem, Update failed.
please contact with the distributor.</source>
        <translation>Beim LYR ist ein Problem aufgetreten, Aktualisierung fehlgeschlagen.
Bitte wenden Sie sich an den Händler.</translation>
    </message>
    <message>
        <source>The LYR encountered a problem, verify failed.
please contact with the distributor.</source>
        <translation>Beim LYR ist ein Problem aufgetreten, Prüfung fehlgeschlagen.
Bitte wenden Sie sich an den Händler.</translation>
    </message>
    <message>
        <source>Verify failed.
please contact with the distributor.</source>
        <translation>Prüfung fehlgeschlagen.
Bitte wenden Sie sich an den Händler.</translation>
    </message>
    <message>
        <source>Successfully Updated.
Once the OK button is pressed and the program is stopped.
Unplug the USB cable, restart the program and connect the LYR.</source>
        <translation>Erfolgreich aktualisiert.
Nach dem Klick auf OK wird das Programm beendet.
Ziehen Sie das USB-Kabel ab, starten Sie das Programm neu und schließen Sie den LYR an.</translation>
    </message>
    <message>
        <source>Copying... </source>
        <translation>Kopiere … </translation>
    </message>
    <message>
        <source>Deleting... </source>
        <translation>Lösche … </translation>
    </message>
    <message>
        <source>The volume label is longer than 32 characters.</source>
        <translation>Die Datenträgerbezeichnung ist länger als 32 Zeichen.</translation>
    </message>
</context>
<context>
    <name>lyr::JobPace</name>
    <message>
        <source>, about %1 left</source>
        <translation>, noch etwa %1</translation>
    </message>
</context>
<context>
    <name>lyr::RecordingSelection</name>
    <message>
        <source>%1, %2 ... %3 (%4 in all)</source>
        <translation>%1, %2 … %3 (%4 insgesamt)</translation>
    </message>
    <message>
        <source>%1 recording: %2.</source>
        <translation>%1 Aufnahme: %2.</translation>
    </message>
    <message>
        <source>%1 recordings: %2.</source>
        <translation>%1 Aufnahmen: %2.</translation>
    </message>
    <message>
        <source>None of them was ever copied to the PC.</source>
        <translation>Keine davon wurde je auf den PC kopiert.</translation>
    </message>
    <message>
        <source>Never copied to the PC: %1.</source>
        <translation>Nie auf den PC kopiert: %1.</translation>
    </message>
    <message>
        <source>All of them were copied to the PC before.</source>
        <translation>Alle wurden bereits auf den PC kopiert.</translation>
    </message>
    <message>
        <source>The copied mark of %1 of them is not read yet.</source>
        <translation>Die Kopiermarkierung von %1 davon ist noch nicht gelesen.</translation>
    </message>
    <message>
        <source>Ticked in the &quot;Playing&quot; column but not highlighted, so left alone: %1.</source>
        <translation>In der Spalte „Wiedergabe“ abgehakt, aber nicht markiert, daher unberührt: %1.</translation>
    </message>
</context>
<context>
    <name>lyr::UnplugNotice</name>
    <message>
        <source>LYR unplugged</source>
        <translation>LYR abgezogen</translation>
    </message>
    <message>
        <source>The LYR was unplugged during the copy.</source>
        <translation>Der LYR wurde während des Kopierens abgezogen.</translation>
    </message>
    <message>
        <source>The LYR was unplugged during the delete. Plug it in again to see which recordings it still holds.</source>
        <translation>Der LYR wurde während des Löschens abgezogen. Stecken Sie ihn wieder an, um zu sehen, welche Aufnahmen er noch enthält.</translation>
    </message>
    <message>
        <source>The LYR was unplugged during playback. Playback stopped.</source>
        <translation>Der LYR wurde während der Wiedergabe abgezogen. Die Wiedergabe wurde angehalten.</translation>
    </message>
    <message>
        <source>The LYR was unplugged while the recordings were being downloaded for the burn. The disc was not written.</source>
        <translation>Der LYR wurde abgezogen, während die Aufnahmen zum Brennen geladen wurden. Die Disc wurde nicht beschrieben.</translation>
    </message>
    <message>
        <source>The LYR was unplugged during the burn. The disc was written, but the recordings could not be marked as copied because the LYR is gone.</source>
        <translation>Der LYR wurde während des Brennens abgezogen. Die Disc wurde geschrieben, aber die Aufnahmen konnten nicht als kopiert markiert werden, weil der LYR nicht mehr da ist.</translation>
    </message>
    <message>
        <source>Kept on the PC:</source>
        <translation>Auf dem PC behalten:</translation>
    </message>
    <message>
        <source>Nothing was kept on the PC.</source>
        <translation>Auf dem PC wurde nichts behalten.</translation>
    </message>
</context>
</TS>
