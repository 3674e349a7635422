/*
 * Operates the device manager window through its widgets and actions, as a user would, and checks
 * the effect in the window and in a second front end's model. One window and one published
 * component, Lab, serve all tests, which run in the order they are declared. Later tests therefore
 * start from what earlier ones left: controls are deleted on the way, and the device gets a
 * location. Helpers from the base class find widgets, actions and ids by name and arrange answers
 * to dialogs before the action that opens them. What has to cross the back end is polled for; what
 * the window does by itself is checked at once.
 */
#include "devicemanagerwindowfixture.h"

using namespace Nortavex;

// The device manager window: tree, selection, actions and property edits against the back end.
class tst_DeviceManagerUI : public DeviceManagerWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpWindow(); }
    void cleanupTestCase() { tearDownWindow(); }

    // The tree lists what the back end holds: the component, its device and one control per kind.
    void listsBackEndObjects()
    {
        // Needs the component still whole, with all eight controls, and so comes before the tests
        // that delete some of them.
        QTreeView* tree = widget<QTreeView>("componentTree");
        QVERIFY(tree);
        QAbstractItemModel* shown = tree->model();
        QModelIndex component;
        // The component is found by its name, so the test does not depend on its row among the
        // top-level entries.
        for (int row = 0; row < shown->rowCount(); ++row) {
            if (shown->index(row, 0).data().toString() == QLatin1String("Lab"))
                component = shown->index(row, 0);
        }
        QVERIFY(component.isValid());
        QCOMPARE(shown->rowCount(component), 1);
        const QModelIndex device = shown->index(0, 0, component);
        QCOMPARE(device.data().toString(), QStringLiteral("Test device"));
        QStringList controls;
        for (int row = 0; row < shown->rowCount(device); ++row)
            controls << shown->index(row, 0, device).data().toString();
        // Sorted here because the test is about which controls exist, not about the order in which
        // the view shows them.
        controls.sort();
        QCOMPARE(
            controls, QStringList({ "button", "ccf", "edit", "label", "list", "range", "toggle", "url" }));
    }

    // Nothing selected: only adding a component acts; the welcome page shows.
    void nothingSelected()
    {
        // An invalid index clears the current row, which the window must treat as no object: id 0
        // and type NONE.
        widget<QTreeView>("componentTree")->setCurrentIndex(QModelIndex());
        QCOMPARE(m_window->currentId(), quint64(0));
        QCOMPARE(m_window->currentType(), DMObject::NONE);
        QCOMPARE(widget<QStackedWidget>("nodeEditors")->currentIndex(), 3);
        QVERIFY(action("actionAdd_Component")->isEnabled());
        for (const char* name :
            { "actionDelete", "actionAdd_Device", "actionAdd_Control", "voiceSettings", "actionRename" })
            QVERIFY2(!action(name)->isEnabled(), name);
    }

    // Each kind of object shows its page, the plug-in's editor where it offers one, and the
    // actions its flags allow.
    void selectionShowsPage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("pluginEditor");
        QTest::addColumn<bool>("addControl");
        QTest::addColumn<bool>("voice");

        // Pages 0, 1 and 2 belong to components, devices and controls. The plug-in's own editor is
        // expected for the component only, a control can be added once a device or one of its
        // controls is selected, and of the three controls the label has no voice settings.
        QTest::newRow("component") << int(DMObject::COMPONENT) << QString() << 0 << true << false << false;
        QTest::newRow("device") << int(DMObject::DEVICE) << QString() << 1 << false << true << false;
        QTest::newRow("label control") << int(DMObject::CONTROL) << "label" << 2 << false << true << false;
        QTest::newRow("toggle control") << int(DMObject::CONTROL) << "toggle" << 2 << false << true << true;
        QTest::newRow("list control") << int(DMObject::CONTROL) << "list" << 2 << false << true << true;
    }

    void selectionShowsPage()
    {
        QFETCH(int, type);
        QFETCH(QString, control);
        QFETCH(int, page);
        QFETCH(bool, pluginEditor);
        QFETCH(bool, addControl);
        QFETCH(bool, voice);

        // The control column is empty for the first two rows and is read only when the type is
        // neither component nor device.
        const quint64 id = type == DMObject::COMPONENT ? m_componentId
            : type == DMObject::DEVICE                 ? deviceId()
                                                       : controlId(control);
        QVERIFY(m_window->selectObject(id, DMObject::Type(type)));
        QCOMPARE(m_window->currentId(), id);
        QCOMPARE(widget<QStackedWidget>("nodeEditors")->currentIndex(), page);
        QCOMPARE(action("actionDelete")->isEnabled(), true);
        QCOMPARE(action("actionAdd_Device")->isEnabled(), true);
        QCOMPARE(action("actionAdd_Control")->isEnabled(), addControl);
        QCOMPARE(action("voiceSettings")->isEnabled(), voice);
        QCOMPARE(action("actionCopy_Control_Path")->isEnabled(), type == DMObject::CONTROL);
        // Polled in both directions: an editor may take a moment to appear, and one left from the
        // row before may take a moment to go.
        QTRY_COMPARE(
            bool(widget<QWidget>("cmEditor")->findChild<QLabel*>(QStringLiteral("testComponentEditor"))),
            pluginEditor);
        if (type == DMObject::COMPONENT)
            QVERIFY(widget<QLabel>("componentInfoText")->text().startsWith(QStringLiteral("Component for ")));
        // The control's kind is used directly as the page number, so the pages of this stack must
        // stay in the order of the kind values.
        if (type == DMObject::CONTROL)
            QCOMPARE(widget<QStackedWidget>("controlStackedWidget")->currentIndex(),
                m_window->model()->findControl(id)->dtype());
    }
    // Property edits on the pages reach the back end and the other front end.
    void propertyEditsReachBackEnd_data()
    {
        QTest::addColumn<QString>("edit");

        QTest::newRow("component enabled") << "componentEnabled";
        QTest::newRow("device enabled") << "deviceEnabled";
        QTest::newRow("device sort order") << "deviceOrderSpinBox";
        QTest::newRow("device template offered") << "devTemplateCombo";
        QTest::newRow("device template typed") << "devTemplateTyped";
        QTest::newRow("control sort order") << "controlSortOrderBox";
    }

    void propertyEditsReachBackEnd()
    {
        QFETCH(QString, edit);

        const quint64 device = deviceId();
        const quint64 range = controlId(QStringLiteral("range"));
        if (edit == QLatin1String("componentEnabled")) {
            QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
            // click() acts like the user and emits clicked(), which setChecked() would not. The
            // second click restores the state for later tests, and the wait between them makes
            // sure that the disabled state really reached the other front end.
            widget<QCheckBox>("componentEnabled")->click();
            QTRY_VERIFY(!m_observed->findComponent(m_componentId)->enabled());
            widget<QCheckBox>("componentEnabled")->click();
            QTRY_VERIFY(m_observed->findComponent(m_componentId)->enabled());
        } else if (edit == QLatin1String("deviceEnabled")) {
            QVERIFY(m_window->selectObject(device, DMObject::DEVICE));
            widget<QCheckBox>("deviceEnabled")->click();
            QTRY_VERIFY(!m_observed->findDevice(device)->enabled());
            widget<QCheckBox>("deviceEnabled")->click();
            QTRY_VERIFY(m_observed->findDevice(device)->enabled());
        } else if (edit == QLatin1String("deviceOrderSpinBox")) {
            QVERIFY(m_window->selectObject(device, DMObject::DEVICE));
            // A spin box signals only a real change of value, so the number must differ from the
            // one the device has.
            widget<QSpinBox>("deviceOrderSpinBox")->setValue(17);
            QTRY_COMPARE(m_observed->findDevice(device)->sortOrder(), 17);
        } else if (edit == QLatin1String("devTemplateCombo")) {
            QVERIFY(m_window->selectObject(device, DMObject::DEVICE));
            QComboBox* combo = widget<QComboBox>("devTemplateCombo");
            // The template has to be among those offered; findText() gives -1 when it is not, and
            // choosing index -1 would clear the selection.
            QVERIFY(combo->findText(QStringLiteral("CCF-TRANSMITTER")) >= 0);
            combo->setCurrentIndex(combo->findText(QStringLiteral("CCF-TRANSMITTER")));
            QTRY_COMPARE(m_observed->findDevice(device)->devTemplate(), QStringLiteral("CCF-TRANSMITTER"));
        } else if (edit == QLatin1String("devTemplateTyped")) {
            QVERIFY(m_window->selectObject(device, DMObject::DEVICE));
            // Sets the text as if typed, without choosing an entry. The free text must be taken
            // over just like an offered template.
            widget<QComboBox>("devTemplateCombo")->setCurrentText(QStringLiteral("Aquarium"));
            QTRY_COMPARE(m_observed->findDevice(device)->devTemplate(), QStringLiteral("Aquarium"));
            // Showing the device again keeps the typed template.
            QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
            // Coming back from the component fills the page anew from the device, so the typed
            // text must survive as stored data and not just as leftover text in the box.
            QVERIFY(m_window->selectObject(device, DMObject::DEVICE));
            QCOMPARE(widget<QComboBox>("devTemplateCombo")->currentText(), QStringLiteral("Aquarium"));
        } else if (edit == QLatin1String("controlSortOrderBox")) {
            QVERIFY(m_window->selectObject(range, DMObject::CONTROL));
            // The box must allow negative numbers. With a minimum of 0 it would clamp -3 to 0, and
            // the comparison below would fail.
            widget<QSpinBox>("controlSortOrderBox")->setValue(-3);
            QTRY_COMPARE(m_observed->findControl(range)->sortOrder(), -3);
        }
    }

    // Renaming in place reaches the other front end.
    void renameInPlace()
    {
        const quint64 id = controlId(QStringLiteral("edit"));
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        QTreeView* tree = widget<QTreeView>("componentTree");
        action("actionRename")->trigger();
        QLineEdit* editor = nullptr;
        // The tree makes its line edit as a child of the viewport when editing starts, so finding
        // one there shows that the action opened the in-place editor.
        QTRY_VERIFY((editor = tree->viewport()->findChild<QLineEdit*>()) != nullptr);
        // With everything selected the typed text replaces the old name instead of being added to
        // it. Return then commits it.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("note"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m_observed->findControl(id)->name(), QStringLiteral("note"));
        // Puts the old name back through the model, so the shared component again has a control
        // called edit.
        m_window->model()->findControl(id)->setName(QStringLiteral("edit"));
        QTRY_COMPARE(m_observed->findControl(id)->name(), QStringLiteral("edit"));
    }

    void copyControlPath()
    {
        // The device has no location at this point, so the path starts with the separator. After
        // pickLocation() the same control's path starts with the location's name.
        const quint64 id = controlId(QStringLiteral("url"));
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        action("actionCopy_Control_Path")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("///Test device///url"));
    }
    // Deleting asks first; only Yes deletes, and the window then shows nothing selected.
    void deleteAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");

        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
        // This row must stay last, because the control is gone afterwards and each row looks it up
        // afresh.
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    }

    void deleteAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);

        const quint64 id = controlId(QStringLiteral("button"));
        QVERIFY(id);
        QVERIFY(m_window->selectObject(id, DMObject::CONTROL));
        // The answer is arranged first, since the question is asked and answered while trigger()
        // is running.
        answerQuestion(QMessageBox::StandardButton(answer));
        action("actionDelete")->trigger();
        if (!deleted) {
            QVERIFY(m_observed->findControl(id));
            // Refusing must leave the selection alone as well as the object.
            QCOMPARE(m_window->currentId(), id);
            return;
        }
        // The deletion goes to the back end and returns as a report, so both models are polled.
        // The window clears its selection when its own model drops the control, and after that it
        // can be checked directly.
        QTRY_VERIFY(!m_observed->findControl(id));
        QTRY_VERIFY(!m_window->model()->findControl(id));
        QCOMPARE(m_window->currentId(), quint64(0));
        QCOMPARE(m_window->currentType(), DMObject::NONE);
        QVERIFY(!action("actionDelete")->isEnabled());
    }

    // An object deleted by another front end while shown takes its plug-in editor with it and
    // leaves nothing selected; another object's deletion leaves the shown one alone.
    void shownObjectDeletedElsewhere()
    {
        // The second component is published straight from the plug-in in the back end, so that one
        // can be deleted while the shared one survives.
        QSharedPointer<IZandorDevice> backEndDevice
            = m_fixture.backend().engine()->pluginManager()->device(FrontEndFixture::testDeviceId, true);
        bool published = false;
        QVERIFY(QMetaObject::invokeMethod(backEndDevice.data(), "publishComponent", Qt::DirectConnection,
            Q_RETURN_ARG(bool, published), Q_ARG(QString, QStringLiteral("Spare"))));
        quint64 spare = 0;
        // Lab is already in the collection, so two or more entries mean that Spare may be looked
        // for. An id of 0 would mean that it was not found, and the model check below would then
        // fail.
        QTRY_VERIFY(backEndCollection()->components().size() >= 2);
        for (Component* component : backEndCollection()->components()) {
            if (component->name() == QLatin1String("Spare"))
                spare = component->id();
        }
        QTRY_VERIFY(m_window->model()->findComponent(spare));

        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        QTRY_VERIFY(widget<QWidget>("cmEditor")->findChild<QLabel*>(QStringLiteral("testComponentEditor")));
        const quint64 toggle = controlId(QStringLiteral("toggle"));
        // The toggle belongs to the shown component but is not itself shown, so its removal must
        // not touch the selection.
        m_observed->deleteControl(toggle);
        QTRY_VERIFY(!m_window->model()->findControl(toggle));
        QCOMPARE(m_window->currentId(), m_componentId);

        QVERIFY(m_window->selectObject(spare, DMObject::COMPONENT));
        QTRY_VERIFY(widget<QWidget>("cmEditor")->findChild<QLabel*>(QStringLiteral("testComponentEditor")));
        m_observed->deleteComponent(spare);
        QTRY_VERIFY(!m_window->model()->findComponent(spare));
        QCOMPARE(m_window->currentId(), quint64(0));
        QCOMPARE(m_window->currentType(), DMObject::NONE);
        QVERIFY(!widget<QWidget>("nodeEditors")->isVisible());
        // Polled because the editor may be destroyed a little later than the object it was made
        // for.
        QTRY_VERIFY(!widget<QWidget>("cmEditor")->findChild<QLabel*>(QStringLiteral("testComponentEditor")));
        // A Qt item view by itself moves to a neighbouring row when the current one is removed.
        // Here that must not happen, or an object nobody chose would be selected.
        QVERIFY(!widget<QTreeView>("componentTree")->currentIndex().isValid());
    }

    // Adding a component: the picker lists the enabled plug-ins with components; the test plug-in
    // offers no editor for new components, so the window adds one itself and selects it.
    void addComponent()
    {
        QString pickedName;
        // Registered before the action is triggered. The name is captured by reference, which
        // holds because the picker has closed by the time trigger() returns and the name is
        // checked.
        whenShown<PluginPicker>([&pickedName](PluginPicker* picker) {
            // The picker's list may still be empty when it is shown, so a timer looks every 10 ms
            // until there is a row. It is a child of the picker and goes with it.
            auto* poll = new QTimer(picker);
            poll->setInterval(10);
            QObject::connect(poll, &QTimer::timeout, picker, [picker, poll, &pickedName] {
                QAbstractItemModel* rows = picker->pluginList()->model();
                if (rows->rowCount() == 0)
                    return;
                // Stopped before the button is pressed, so that a further tick cannot choose and
                // confirm again.
                poll->stop();
                pickedName = rows->index(0, 0).data().toString();
                picker->pluginList()->setCurrentIndex(rows->index(0, 0));
                picker->buttonBox()->button(QDialogButtonBox::Ok)->click();
            });
            poll->start();
        });
        action("actionAdd_Component")->trigger();
        QVERIFY(!pickedName.isEmpty());
        const QString expected = QStringLiteral("New ") + pickedName + QStringLiteral(" component");
        // The preceding test leaves nothing selected, so the type changing to COMPONENT marks the
        // arrival of the new one. With any component selected beforehand this wait would end too
        // early.
        QTRY_COMPARE(m_window->currentType(), DMObject::COMPONENT);
        Component* added = m_window->model()->findComponent(m_window->currentId());
        QVERIFY(added);
        // The default name is built from the plug-in's name: a plug-in called X gives "New X
        // component".
        QCOMPARE(added->name(), expected);
        QVERIFY(added->enabled());
        QCOMPARE(added->pluginId(), FrontEndFixture::testDeviceId);
        QTRY_VERIFY(m_observed->findComponent(added->id()));
        QCOMPARE(widget<QStackedWidget>("nodeEditors")->currentIndex(), 0);
    }

    // A component whose plug-in is not loaded here may be deleted but offers nothing to add and
    // no plug-in editor.
    void componentOfMissingPlugin()
    {
        ComponentPtr description(new Component);
        description->setName(QStringLiteral("Orphan"));
        // No loaded plug-in has this id, which is what makes the component an orphan.
        description->setPluginId(4242);
        QSignalSpy added(
            &m_client->core->deviceManagerNotifications(), &IDeviceManagerSyncSignals::componentAdded);
        m_observed->addComponent(description);
        QTRY_VERIFY(!added.isEmpty());
        const quint64 id = added.first().first().value<ComponentPtr>()->id();
        // Selecting fails until the window's model has the component too, so the call itself is
        // repeated.
        QTRY_VERIFY(m_window->selectObject(id, DMObject::COMPONENT));
        QCOMPARE(widget<QLabel>("componentInfoText")->text(),
            QStringLiteral("Plugin not enabled for this Component"));
        QVERIFY(action("actionDelete")->isEnabled());
        // Adding needs an editor or a component from the plug-in, whereas deleting needs only the
        // back end.
        QVERIFY(!action("actionAdd_Device")->isEnabled());
        QVERIFY(!action("actionAdd_Control")->isEnabled());
        QVERIFY(!widget<QWidget>("cmEditor")->findChild<QLabel*>(QStringLiteral("testComponentEditor")));
    }

    // Choosing a location in the chooser moves the device there.
    void pickLocation()
    {
        QSignalSpy locations(
            &m_client->core->deviceManagerNotifications(), &IDeviceManagerSyncSignals::locationsChanged);
        m_client->core->deviceManagerCommands().addLocation(QStringLiteral("Cellar"))->execute();
        // The location must be known in this front end before the chooser opens, as its row is
        // looked up as soon as the chooser is shown.
        QTRY_VERIFY(!locations.isEmpty());
        const quint64 device = deviceId();
        QVERIFY(m_window->selectObject(device, DMObject::DEVICE));
        whenShown<LocationPickerDialog>([](LocationPickerDialog* picker) {
            const QList<QListWidgetItem*> rows
                = picker->list()->findItems(QStringLiteral("Cellar"), Qt::MatchExactly);
            QCOMPARE(rows.size(), 1);
            picker->list()->setCurrentItem(rows.first());
            picker->accept();
        });
        // The chooser opens and is accepted during this click, so the label can be compared right
        // after it. The device's new location still has to travel and is polled for.
        widget<QPushButton>("pickLocationButton")->click();
        QCOMPARE(widget<QLabel>("locationLabel")->text(), QStringLiteral("Cellar"));
        QTRY_VERIFY(m_observed->findDevice(device)->locationId() != 0);
        const quint64 cellar = m_observed->findDevice(device)->locationId();
        QString path;
        QVERIFY(m_window->model()->getControlPath(controlId(QStringLiteral("url")), path));
        // The location's name now fills the first part of the path, which was empty before the
        // move.
        QCOMPARE(path, QStringLiteral("Cellar///Test device///url"));
        Q_UNUSED(cellar)
    }
    // The tree's context menu holds the entries of the Edit menu in its order.
    void contextMenuEntries()
    {
        QStringList entries;
        // A separator has no text to compare, so it is entered as a dash and its position is
        // checked with the rest.
        for (QAction* entry : m_window->contextMenu()->actions())
            entries << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
        QCOMPARE(entries,
            QStringList({ "Rename", "Copy Control Path", "Voice Settings...", "Delete", "-", "Add Component",
                "Add Device", "Add Control" }));
    }

    // The editor is rebuilt only for a new current index, and only for changes of the shown object.
    void redisplayOnlyWhenNeeded()
    {
        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        QWidget* cmEditor = widget<QWidget>("cmEditor");
        // A guarded pointer turns null when its label is destroyed, which tells a kept editor from
        // a new one with the same object name.
        QPointer<QLabel> editor;
        QTRY_VERIFY((editor = cmEditor->findChild<QLabel*>(QStringLiteral("testComponentEditor"))));
        const QModelIndex current = widget<QTreeView>("componentTree")->currentIndex();
        // The slot is called with the same index as current and previous, as happens when the
        // selection is set again without a change.
        QVERIFY(QMetaObject::invokeMethod(m_window.get(), "on_componentTree_nodeSelected",
            Q_ARG(QModelIndex, current), Q_ARG(QModelIndex, current)));
        // The shown object is the component, so a change of its device, or of no object at all,
        // must leave the editor alone.
        m_window->deviceManagerDataChanged(m_window->model()->findDevice(deviceId()));
        m_window->deviceManagerDataChanged(nullptr);
        // A widget given to deleteLater() would still exist here. Carrying out the pending
        // deletions now makes an unwanted rebuild show up as a null pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(editor);
        QCOMPARE(editor->parentWidget(), cmEditor);

        m_window->deviceManagerDataChanged(m_window->model()->findComponent(m_componentId));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A change of the shown component itself replaces the editor: the old label is gone, and a
        // new one already stands in its place.
        QVERIFY(!editor);
        QVERIFY(cmEditor->findChild<QLabel*>(QStringLiteral("testComponentEditor")));
    }

    // The plug-in's editors for a new device and a new control create them through the window's
    // bridge to the back end; the window selects each new object when it arrives. The editors'
    // windows go when the editors do.
    void addDeviceAndControl()
    {
        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        QVERIFY(action("actionAdd_Device")->isEnabled());
        action("actionAdd_Device")->trigger();
        QPushButton* createDevice = nullptr;
        // The editor is found through the main window, as it belongs to it in the object tree, yet
        // it is shown in a top-level window of its own.
        QTRY_VERIFY((createDevice = m_window->findChild<QPushButton*>(QStringLiteral("testNewDevice"))));
        QPointer<QWidget> deviceWindow = createDevice->window();
        QVERIFY(deviceWindow != m_window.get());
        QVERIFY(deviceWindow->isVisible());
        createDevice->click();
        QTRY_COMPARE(m_window->currentType(), DMObject::DEVICE);
        Device* added = m_window->model()->findDevice(m_window->currentId());
        QVERIFY(added);
        QCOMPARE(added->name(), QStringLiteral("Added device"));
        // The new device must belong to the component that was selected when the action was
        // triggered.
        QCOMPARE(added->componentId(), m_componentId);
        QTRY_VERIFY(m_observed->findDevice(added->id()));
        // The guarded pointer turns null when the window is destroyed, so merely hiding it would
        // not be enough.
        QTRY_VERIFY(!deviceWindow);

        // The new device is selected now, and so becomes the parent of the control to be created.
        action("actionAdd_Control")->trigger();
        QPushButton* createControl = nullptr;
        QTRY_VERIFY((createControl = m_window->findChild<QPushButton*>(QStringLiteral("testNewControl"))));
        QPointer<QWidget> toolWindow = createControl->window();
        // Qt::Tool consists of several bits, some shared with other window types. A plain dialog
        // would also give a non-zero result, so the masked flags are compared with the whole
        // value.
        QCOMPARE(toolWindow->windowFlags() & Qt::Tool, Qt::Tool);
        // Kept for the comparison after the new control arrives. From here on the name hides the
        // deviceId() helper.
        const quint64 deviceId = added->id();
        createControl->click();
        QTRY_COMPARE(m_window->currentType(), DMObject::CONTROL);
        Control* control = m_window->model()->findControl(m_window->currentId());
        QVERIFY(control);
        QCOMPARE(control->name(), QStringLiteral("Added control"));
        QCOMPARE(control->deviceId(), deviceId);
        // The control's kind picks the page here too, so an edit control shows the page numbered
        // Control::EDIT.
        QCOMPARE(widget<QStackedWidget>("controlStackedWidget")->currentIndex(), int(Control::EDIT));
        QTRY_VERIFY(m_observed->findControl(control->id()));
        QTRY_VERIFY(!toolWindow);
    }

    // A reload of the store keeps the shown object (and the objects the editors hold) and selects
    // it again.
    void reloadKeepsSelection()
    {
        QVERIFY(m_window->selectObject(m_componentId, DMObject::COMPONENT));
        // The pointer is kept to compare identity and not just the id: a load has to update the
        // existing object, because editors go on using it.
        Component* shown = m_window->model()->findComponent(m_componentId);
        QSignalSpy loaded(m_window->model(), &DeviceManagerModel::loaded);
        m_window->model()->load();
        QVERIFY(loaded.wait(5000));
        QCOMPARE(m_window->model()->findComponent(m_componentId), shown);
        QCOMPARE(m_window->currentId(), m_componentId);
        QVERIFY(widget<QTreeView>("componentTree")->currentIndex().isValid());
        QTRY_VERIFY(widget<QWidget>("cmEditor")->findChild<QLabel*>(QStringLiteral("testComponentEditor")));
    }

    void manualAsksForHelp()
    {
        // The signal carries the name of the help page, and it is emitted during trigger(), so no
        // waiting is needed.
        QSignalSpy help(m_window.get(), &DeviceManagerUI::showHelp);
        action("actionManual")->trigger();
        QCOMPARE(help.count(), 1);
        QCOMPARE(help.first().first().toString(), QStringLiteral("Device_Manager"));
    }
};

// As the test class is declared in this source file, its moc output is included after it; without
// that the Q_OBJECT parts would be undefined at link time.
QTEST_MAIN(tst_DeviceManagerUI)
#include "tst_devicemanagerui.moc"
